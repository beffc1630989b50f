#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Weak.h"
#include "engine/gfx/DrawList.h"

namespace engine {
class Engine;
class Object;
struct LifeToken;
namespace gfx {
class GfxContext;
class Renderer;
class TextureStore;
}  // namespace gfx
}  // namespace engine

namespace engine::ui {

class Animator;
class Camera;
class Canvas;
class KeyboardRouter;
class LayoutController;
class LayoutGroup;
class PointerRouter;
class ScrollRect;
class TextSystem;

struct UiSystemOptions {
    // The screen in pixels until a graphics context says otherwise.
    int screenWidth = 720;
    int screenHeight = 1280;
    // Pointer movement, in screen pixels, past which a press is a drag and no longer a tap.
    float dragThreshold = 10;
    // Holds the normal and bold faces; empty for the system's DejaVu folder.
    std::filesystem::path fontFolder;
    gfx::Color clearColor{0, 0, 0, 1};
};

struct UiStats {
    // Layout passes of single controllers (groups, fitters) since the system was installed.
    std::uint64_t layoutRuns = 0;
    int lastFrameLayoutRuns = 0;
    // Objects the last tree walk for drawing visited, culled subtrees not counted.
    int lastVisitedObjects = 0;
    // Frames drawn and presented, and frames whose draw list equalled the last drawn one and
    // were neither drawn nor presented.
    std::uint64_t framesDrawn = 0;
    std::uint64_t framesSkipped = 0;
};

// The UI layer of one engine: the canvases and cameras, layout, the pointer path and the
// draw list. It is an engine service (Install adds it and its frame hooks):
//   Input      pointer, key and text events, polled from the graphics context and injected,
//              are routed;
//   Animation  animators move rects;
//   Layout     dirty layout controllers run, parents before children, then scroll views
//              move (drag, inertia, elastic return) and report position changes;
//   Render     the draw list is built from the visible tree and drawn when a context exists.
// With no graphics context everything but the drawing runs. The engine's root rect is the
// screen, set again at every layout stage. Install it after the engine's texture store, so
// that it uses that store (it adds a store of its own when there is none). Main thread only.
class UiSystem {
public:
    // Adds the system to the engine, or returns the one there, taking these options.
    static UiSystem& Install(Engine& engine, UiSystemOptions options = {});
    // The engine's UI system, installed with default options when there is none yet.
    static UiSystem& Of(Engine& engine);

    explicit UiSystem(Engine& engine, UiSystemOptions options);
    ~UiSystem();
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    Engine& GetEngine() const { return _engine; }
    const UiSystemOptions& Options() const { return _options; }

    // Screen size in pixels. The canvases follow it at the next layout pass.
    int ScreenWidth() const { return _screenWidth; }
    int ScreenHeight() const { return _screenHeight; }
    void SetScreenSize(int width, int height);
    // The camera tagged "MainCamera", else the first enabled one; null when there is none.
    Camera* MainCamera() const;

    // Draws into `context` with `renderer` from now on; nulls stop drawing. The input of the
    // context is polled at the input stage, its size becomes the screen size. Both must
    // outlive the system or be detached first.
    void AttachGraphics(gfx::GfxContext* context, gfx::Renderer* renderer);
    bool HasGraphics() const { return _context && _renderer; }
    // The engine's texture store service; the system adds one when there is none.
    gfx::TextureStore& Textures();
    // Fonts, shaping and the glyph atlas; null when the fonts cannot be loaded (logged once),
    // in which case text is neither measured nor drawn.
    TextSystem* Text();

    // Frames on the manual clock run faster than the software renderer draws them. With this
    // on, a frame that finds the renderer two frames behind is not drawn (the frame keeps the
    // last drawn picture) instead of waiting for it; DrawNow draws the current tree before the
    // frame is read. Off by default: a frame then waits, as a window's swap does.
    void SetSkipDrawsWhenBehind(bool skip) { _skipDrawsWhenBehind = skip; }
    bool LastDrawSkipped() const { return _lastDrawSkipped; }
    void DrawNow();

    // The draw list of the visible tree, as the render stage builds it; also callable directly.
    const gfx::DrawList& BuildDrawList();
    const gfx::DrawList& LastDrawList() const { return _drawList; }
    // The objects the last draw-list build visited, in draw order.
    std::vector<Object*> VisibleObjects() const;

    PointerRouter& Pointer() { return *_pointer; }
    // The keyboard focus, and the keys nothing focused took (the system's back action too).
    KeyboardRouter& Keyboard() { return *_keyboard; }
    // The window's text input on or off; the keyboard router calls it as the focus comes and goes.
    void SetTextInput(bool on);
    // The clipboard: the window's, or one of the system's own when it has no window (headless).
    std::string ClipboardText() const;
    void SetClipboardText(std::string text);
    // The topmost raycast target under a screen point (pixels from the bottom-left, y up),
    // in reverse draw order and inside its clip; null when there is none.
    Object* Raycast(Vec2 screenPoint);

    // Lays out now what is dirty: canvases, then controllers. The layout stage runs it, then
    // moves the scroll views.
    void RunLayout();
    // Tells layout that the object's content or children changed in a way the UI cannot see:
    // code that resizes a child of a layout group, reorders children or reparents them.
    void MarkLayoutDirty(Object& object);
    const UiStats& Stats() const { return _stats; }
    // The next frame is drawn and presented even when nothing in it changed.
    void RequestRedraw() { _redraw = true; }
    // What the UI has due, for the frame loop between frames: the next frame at once while
    // input waits to be routed, a drag, an animator or a moving scroll view goes on, layout is
    // dirty, a redraw was asked for, or the last frame changed what is on screen (laid out or
    // drew something: what follows the change runs in one more frame); else nothing.
    std::int64_t NextDueNanos() const;

private:
    friend class UiComponent;
    friend class Canvas;
    friend class Camera;
    friend class LayoutController;
    friend class LayoutGroup;
    friend class ContentSizeFitter;
    friend class LayoutElement;
    friend class ScrollRect;
    friend class RectMask;
    friend class Animator;
    friend class VisibleTree;

    void NoteStructureChanged(Object& object);
    void NoteSizeChanged(Object& object, const LayoutController* source);
    void MarkDirty(LayoutController& controller);
    void MarkControllersOn(Object& object, const LayoutController* except = nullptr);
    void AddController(LayoutController& controller);
    void AddSuspect(LayoutGroup& group);
    void AddCanvas(Canvas& canvas);
    void AddCamera(Camera& camera);
    void AddScrollRect(ScrollRect& scroll);
    void AddAnimator(Animator& animator);
    void AddClip(const Object& object);
    void RemoveClip(const Object& object);
    bool IsClip(const Object& object) const;
    std::vector<Canvas*> SortedCanvases() const;

    void InputStage();
    void AnimationStage();
    void RenderStage();
    void UpdateCanvases();
    void RunDirtyControllers();
    void StepScrollViews();

    Engine& _engine;
    UiSystemOptions _options;
    int _screenWidth;
    int _screenHeight;
    gfx::GfxContext* _context = nullptr;
    gfx::Renderer* _renderer = nullptr;
    gfx::TextureStore* _textures = nullptr;
    bool _ownsTextureStore = false;
    bool _skipDrawsWhenBehind = false;
    bool _lastDrawSkipped = false;
    bool _lastFrameChanged = true;
    std::unique_ptr<TextSystem> _text;
    bool _textFailed = false;
    std::unique_ptr<PointerRouter> _pointer;
    std::unique_ptr<KeyboardRouter> _keyboard;
    std::string _clipboard;

    std::vector<Weak<Canvas>> _canvases;
    std::vector<Weak<Camera>> _cameras;
    std::vector<Weak<ScrollRect>> _scrollRects;
    std::vector<Weak<Animator>> _animators;
    std::vector<Weak<LayoutController>> _controllers;
    std::vector<Weak<LayoutController>> _dirty;
    std::vector<Weak<LayoutGroup>> _suspects;
    std::unordered_map<const Object*, int> _clips;
    // Ancestors already told of a structure change since the last layout pass, so that a
    // thousand new siblings walk up their common ancestors once. The token tells a freed
    // object from a new one at the same address.
    std::unordered_map<const Object*, std::shared_ptr<LifeToken>> _walked;

    gfx::DrawList _drawList;
    // What the last presented frame drew, and the ids of its textures (a texture freed and
    // another made at its address is another picture).
    std::vector<gfx::DrawCommand> _lastDrawn;
    std::vector<std::uint64_t> _lastTextureIds;
    bool _redraw = true;
    bool SameAsLastDrawn() const;
    void DrawBuiltList();
    std::vector<Weak<Object>> _visible;
    UiStats _stats;
};

}  // namespace engine::ui
