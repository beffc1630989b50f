#pragma once

#include "engine/gfx/DrawList.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/InputEvent.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::gfx {

enum class HeadlessBackend {
    // SDL's offscreen driver, then EGL surfaceless when that fails.
    Auto,
    SdlOffscreen,
    EglSurfaceless,
};

enum class ContextBackend {
    None,
    SdlOffscreen,
    EglSurfaceless,
    SdlWindow,
};

struct ContextOptions {
    int width = 720;
    int height = 1280;
    bool headless = true;
    std::string title = "modshelf";
    HeadlessBackend headlessBackend = HeadlessBackend::Auto;
};

// A GLES 3 context and the frame it draws into: headless (SDL offscreen driver or EGL
// surfaceless, on Mesa's software renderer where there is no GPU) or a real SDL window.
// Every frame is drawn into an offscreen RGBA8 framebuffer of the frame size; Present copies it
// to the window, so ReadPixels and SavePng read the last frame in both modes, before or after
// Present. SDL is process-wide: one SDL-backed context at a time. Main thread only (a helper
// thread it is lent to aside, see Lend).
class GfxContext {
public:
    GfxContext();
    GfxContext(const GfxContext&) = delete;
    GfxContext& operator=(const GfxContext&) = delete;
    ~GfxContext();

    // False when no GLES 3 context can be had (Error() says why): the engine then runs on
    // without drawing. Throws std::invalid_argument for a size that is not positive and
    // std::logic_error when already open.
    [[nodiscard]] bool Open(const ContextOptions& options);
    // Opens an EGL surfaceless context (whatever options.headless and headlessBackend say) on a
    // helper thread and returns at once: the context is lent to that thread (IsLent) while it
    // opens it and then runs the work lent meanwhile (Lend), which follows there in order.
    // Until then IsOpen() is true, and Backend(), Width() and Height() are what the open gives
    // them; the first call here that needs the context (MakeCurrent, so every draw and read)
    // waits for the thread. An open that fails runs none of the lent work, and that wait then
    // closes the context: IsOpen() false, Error() says why, BeginFrame and Present do nothing,
    // ReadPixels throws. `released` is called on the helper thread once the context is free or
    // the open has failed. Throws as Open does.
    void OpenOnHelper(const ContextOptions& options, std::function<void()> released = {});
    void Close();
    bool IsOpen() const;
    const std::string& Error() const { return _error; }
    ContextBackend Backend() const;
    // GL_VERSION and GL_RENDERER, e.g. "OpenGL ES 3.2 Mesa ... / llvmpipe ...".
    std::string Description() const;

    // Frame size in pixels.
    int Width() const;
    int Height() const;
    // Headless: a new frame size. A window follows its own size (see InputEventKind::Resized).
    void Resize(int width, int height);

    // Makes the context current on this thread, first waiting for lent work (Lend) to end.
    void MakeCurrent();
    // Lends the context to a helper thread for `work`, which finds it current there: it is
    // released here, and the next MakeCurrent here waits until the work is done. Until then
    // nothing may use the context but the work, which leaves the frame's bindings to the next
    // BeginFrame. Work lent while earlier work is still lent follows it on the same thread.
    // `released`, when given, is called on the helper thread once the context is free again
    // (IsLent false). False, with nothing run, where the context cannot move between threads
    // or is closed.
    bool Lend(std::function<void()> work, std::function<void()> released = {});
    // Whether the helper thread (lent work, an open on it) is still running.
    bool IsLent() const;
    // Starts `work` on `count` new threads, each with a GLES context of its own, current there
    // without a surface: made on the display and with the config of the EGL context current on
    // the calling thread (a GfxContext's, on its own thread or in lent work), sharing no objects
    // with it, and destroyed on that thread once `work` returns. The threads make their contexts
    // one after another, as the display does anyway; one whose turn comes when `wanted` (when
    // given) says false makes none. A thread without a context (not wanted, none made, or no
    // binding without a surface) does not run `work`. No threads at all when nothing is current
    // here. The threads are joined as the objects go.
    static std::vector<std::jthread> StartWithContextsOfTheirOwn(int count, const std::function<void()>& work,
                                                                 const std::function<bool()>& wanted = {});
    // Whether the GL driver keeps the shader code it builds on disk, where a context finds what
    // another built: not when the environment turns it off, nor where it has no folder it can
    // write to.
    static bool DriverShaderCacheOn();
    // A colour buffer of the frame's format (RGBA8) and the framebuffer drawing into it, both
    // bound, in the context current on this thread: a frame's, or the warm-up's small one.
    static void MakeColourTarget(int width, int height, unsigned& colourBuffer, unsigned& framebuffer);
    // Whether that cache holds anything yet: a start after an earlier one finds its code there.
    static bool DriverShaderCacheHasEntries();
    // Whether that cache held anything when this context began to open: the driver fills it
    // with code of its own as a context opens, so asked later it says nothing of earlier runs.
    bool ShaderCacheFilledAtOpen() const { return _shaderCacheFilledAtOpen; }
    // Whether the heap gives blocks of 128 KB or more a mapping of their own, returned at once
    // when freed (on from the open, for the driver's texture copies; see GfxContext.cpp), or
    // keeps them (while the driver builds shader code at a start); going back from keeping
    // them trims the heaps, on a thread of its own. The environment's MALLOC_MMAP_THRESHOLD_
    // wins.
    static void KeepLargeBlocksMapped(bool mapped);
    // Binds the frame, sets the viewport and clears it.
    void BeginFrame(const Color& clear);
    // A frame that keeps most of the last one (see FrameDamage). KeepFrame binds the frame last
    // drawn, as it is, to be drawn over; BeginFrameFromLast binds the other of the two frames the
    // context keeps, whose pixels are stale, and CopyFromLast then copies parts of the last one
    // into it, `from` (the last frame's pixels) to the same size at (toX, toY). Both are false,
    // and bind nothing, when no frame of this size was drawn yet (the first one, after a resize).
    bool KeepFrame();
    bool BeginFrameFromLast();
    void CopyFromLast(const PixelRect& from, int toX, int toY);
    // Shows the frame in the window. Headless it hands the frame to the renderer's threads and
    // waits until at most two presented frames are still being drawn.
    void Present();
    // Whether the window was shown or exposed since the last call (true once at first): what
    // it shows must be presented again even when the frame did not change.
    bool TakeExposed();
    // Headless: whether Present would wait now (two presented frames are still being drawn).
    // Always false for a window.
    bool IsBehind();

    // The frame as RGBA8, top row first.
    Image ReadPixels();
    // ReadPixels written as a PNG through a temporary file renamed into place.
    void SavePng(const std::string& path);

    // Input since the last call, in order. Headless there is only what was pushed into the
    // SDL event queue (none at all with EGL surfaceless).
    std::vector<InputEvent> PollEvents();
    // A window's input arrives on this descriptor: readable when the display sent something, so
    // that a frame loop can sleep until input comes. -1 headless, and where the window system
    // offers none to wait on (the loop then cannot sleep past a frame period).
    int InputWaitFd() const;
    // Whether input waits for PollEvents; reads what the display sent first.
    bool HasPendingInput();
    // Text input on or off: a window's on-screen keyboard and input method follow it, so the
    // UI turns it on only while a text field has the focus. Off when the window opens.
    void SetTextInput(bool on);
    // The system clipboard's text (empty when it holds none, or without a window).
    std::string ClipboardText() const;
    void SetClipboardText(const std::string& text);

private:
    // What both opens check and reset first: throws on a context already open or a frame size
    // that is not positive.
    void BeginOpen(const ContextOptions& options);
    struct State;
    bool OpenSdl(const ContextOptions& options);
    bool OpenEgl(const ContextOptions& options);
    // Starts the helper thread: `take` makes the context current there (false: it could not,
    // and the lent work is skipped), then the lent work runs, `work` first.
    void StartHelper(std::function<bool()> take, std::function<void()> work, std::function<void()> released);
    // MakeCurrent; false when the context is closed, or closed now since its open failed.
    bool Acquire();

    std::unique_ptr<State> _state;
    std::string _error;
    bool _shaderCacheFilledAtOpen = false;
    // Closed since its open on the helper thread failed (OpenOnHelper): drawing does nothing.
    bool _openFailed = false;
};

}  // namespace engine::gfx
