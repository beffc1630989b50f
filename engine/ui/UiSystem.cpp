/*
 * Drives the UI through the engine's frame: input, animation, layout with scrolling, then
 * rendering. Components register themselves in weak lists, and changes only mark layout
 * controllers dirty or groups suspect; the layout stage then settles them from parents to children
 * before anything is drawn. Rendering rebuilds the draw list each frame but draws and presents it
 * just when it differs from the last one drawn or a redraw is called for. What is still pending at
 * the end decides whether the engine is told that another frame is due now or never. The entry
 * points that check for it must be called on the main thread.
 */
#include "engine/ui/UiSystem.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/TextSystem.h"
#include "engine/ui/VisibleTree.h"

namespace engine::ui {

namespace {

// Drops the entries whose object is gone and keeps the order of the rest, on which the canvas
// order and the choice of camera depend.
template <class T>
void Compact(std::vector<Weak<T>>& list) {
    std::erase_if(list, [](const Weak<T>& w) { return !w; });
}

// Counts the ancestors, so an object without a parent has depth 0. The layout sorts by this to run
// parents before their children.
size_t DepthOf(const Object& object) {
    size_t depth = 0;
    for (const Object* o = object.Parent(); o; o = o->Parent()) ++depth;
    return depth;
}

// Fills the draw list and the list of visible objects in one walk. It holds references to both, so
// they must outlive it.
class DrawVisitor final : public VisibleTreeVisitor {
public:
    DrawVisitor(UiSystem& ui, gfx::DrawList& list, std::vector<Weak<Object>>& visible)
        : _context{list, ui, static_cast<float>(ui.ScreenHeight())}, _visible(visible) {}

    void Visit(const VisibleNode& node) override {
        // Recorded before the graphic is looked for, so objects that draw nothing count as visible
        // too.
        _visible.emplace_back(node.object);
        if (auto* graphic = node.object->GetComponent<Graphic>(); graphic && graphic->IsActiveAndEnabled())
            graphic->Populate(_context, node);
    }
    void PushClip(const Rect& clip) override {
        _context.list.PushClip(geometry::ToFrameRect(clip, _context.screenHeight));
    }
    void PopClip() override { _context.list.PopClip(); }

private:
    DrawContext _context;
    std::vector<Weak<Object>>& _visible;
};

// Finds the topmost object under a point. The walk goes in draw order and is not cut short, so a
// later hit overwrites an earlier one and the last one stands.
class RaycastVisitor final : public VisibleTreeVisitor {
public:
    explicit RaycastVisitor(Vec2 point) : _point(point) {}

    void Visit(const VisibleNode& node) override {
        if (!node.blocksRaycasts || !node.clip.Contains(_point)) return;
        // The point is brought into the object's own space, so HitTest can compare it with the
        // unrotated, unscaled local rect.
        Vec2 local = node.world.Inverse().Apply(_point);
        for (Component* component : node.object->Components()) {
            auto* target = dynamic_cast<RaycastTarget*>(component);
            if (target && component->IsActiveAndEnabled() && target->IsRaycastTarget() &&
                target->HitTest(local, node.local)) {
                // Later in draw order is on top.
                _hit = node.object;
                return;
            }
        }
    }
    Object* Hit() const { return _hit; }

private:
    Vec2 _point;
    Object* _hit = nullptr;
};

}  // namespace

// A repeated call returns the existing system with the new options, and the early return keeps the
// frame hooks from being registered twice. The new screen size is applied only while no graphics
// context is attached; with one, the size comes from the context.
UiSystem& UiSystem::Install(Engine& engine, UiSystemOptions options) {
    if (auto* existing = engine.FindService<UiSystem>()) {
        existing->_options = options;
        if (!existing->_context) existing->SetScreenSize(options.screenWidth, options.screenHeight);
        return *existing;
    }
    UiSystem& ui = engine.AddService(std::make_unique<UiSystem>(engine, std::move(options)));
    engine.AddFrameHook(FrameStage::Input, [&ui] { ui.InputStage(); });
    engine.AddFrameHook(FrameStage::Animation, [&ui] { ui.AnimationStage(); });
    // Scroll views step after the layout, so they work with the sizes it has just settled.
    engine.AddFrameHook(FrameStage::Layout, [&ui] {
        ui.RunLayout();
        ui.StepScrollViews();
    });
    engine.AddFrameHook(FrameStage::Render, [&ui] { ui.RenderStage(); });
    engine.AddDueSource([&ui] { return ui.NextDueNanos(); });
    return ui;
}

// Installs the system with default options on first use, so callers need no setup of their own.
UiSystem& UiSystem::Of(Engine& engine) {
    if (auto* existing = engine.FindService<UiSystem>()) return *existing;
    return Install(engine);
}

UiSystem::UiSystem(Engine& engine, UiSystemOptions options)
    : _engine(engine), _options(std::move(options)), _screenWidth(0), _screenHeight(0) {
    SetScreenSize(_options.screenWidth, _options.screenHeight);
    // A texture store already registered with the engine is shared. Otherwise one is made here,
    // and the flag makes RenderStage free its destroyed textures.
    _textures = engine.FindService<gfx::TextureStore>();
    if (!_textures) {
        _textures = &engine.AddService(std::make_unique<gfx::TextureStore>());
        _ownsTextureStore = true;
    }
    _pointer = std::make_unique<PointerRouter>(*this);
    _keyboard = std::make_unique<KeyboardRouter>(*this);
}

UiSystem::~UiSystem() = default;

// Throws before anything is stored when a side is zero or negative. Setting the redraw flag makes
// the next frame draw even if its commands equal the last ones.
void UiSystem::SetScreenSize(int width, int height) {
    _engine.CheckMainThread("UiSystem::SetScreenSize");
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("screen size must be positive, is " + std::to_string(width) + "x" +
                                    std::to_string(height));
    _screenWidth = width;
    _screenHeight = height;
    _engine.SetRootRect({0, 0, static_cast<float>(width), static_cast<float>(height)});
    _redraw = true;
}

// The first active camera tagged MainCamera wins, else the first active one in order of
// registration; null when there is none.
Camera* UiSystem::MainCamera() const {
    Camera* first = nullptr;
    for (const Weak<Camera>& weak : _cameras) {
        Camera* camera = weak.Get();
        if (!camera || !camera->IsActiveAndEnabled()) continue;
        if (camera->GetObject().Tag() == "MainCamera") return camera;
        if (!first) first = camera;
    }
    return first;
}

// An open context imposes its size on the UI. With a null context or renderer the frames go on,
// but nothing is drawn to a screen.
void UiSystem::AttachGraphics(gfx::GfxContext* context, gfx::Renderer* renderer) {
    _engine.CheckMainThread("UiSystem::AttachGraphics");
    _context = context;
    _renderer = renderer;
    if (context && context->IsOpen()) SetScreenSize(context->Width(), context->Height());
}

gfx::TextureStore& UiSystem::Textures() { return *_textures; }

// Loads the fonts on first use. A failure is remembered, so the warning appears once and loading
// is not tried again on each call; callers must be ready for null.
TextSystem* UiSystem::Text() {
    if (!_text && !_textFailed) {
        try {
            _text = std::make_unique<TextSystem>(*_textures, _options.fontFolder);
        } catch (const std::exception& e) {
            _textFailed = true;
            _engine.GetLog().Warning(std::string("UI text is off, the fonts did not load: ") + e.what());
        }
    }
    return _text.get();
}

// Registration --------------------------------------------------------------------------

void UiSystem::AddCanvas(Canvas& canvas) {
    // Dead entries go first, so the list does not grow as canvases come and go. A canvas already
    // listed is not added twice.
    Compact(_canvases);
    for (const Weak<Canvas>& c : _canvases)
        if (c.Get() == &canvas) return;
    _canvases.emplace_back(&canvas);
}

void UiSystem::AddCamera(Camera& camera) {
    Compact(_cameras);
    for (const Weak<Camera>& c : _cameras)
        if (c.Get() == &camera) return;
    _cameras.emplace_back(&camera);
}

void UiSystem::AddScrollRect(ScrollRect& scroll) {
    Compact(_scrollRects);
    for (const Weak<ScrollRect>& s : _scrollRects)
        if (s.Get() == &scroll) return;
    _scrollRects.emplace_back(&scroll);
}

// The flag spares a search through the list. AnimationStage clears it when it drops an inactive
// animator, which must then be added again to run.
void UiSystem::AddAnimator(Animator& animator) {
    if (animator._listed) return;
    animator._listed = true;
    _animators.emplace_back(&animator);
}

// As with animators, the flag stands for being in the list; RunLayout clears it when it drops the
// controller.
void UiSystem::AddController(LayoutController& controller) {
    if (controller._listed) return;
    controller._listed = true;
    _controllers.emplace_back(&controller);
}

void UiSystem::AddSuspect(LayoutGroup& group) {
    if (group._suspect) return;
    group._suspect = true;
    _suspects.emplace_back(&group);
}

// Clips are counted per object: after two adds, one removal leaves the object a clip and the
// second erases it.
void UiSystem::AddClip(const Object& object) { ++_clips[&object]; }

void UiSystem::RemoveClip(const Object& object) {
    auto it = _clips.find(&object);
    if (it != _clips.end() && --it->second <= 0) _clips.erase(it);
}

bool UiSystem::IsClip(const Object& object) const { return _clips.contains(&object); }

std::vector<Canvas*> UiSystem::SortedCanvases() const {
    std::vector<Canvas*> canvases;
    for (const Weak<Canvas>& weak : _canvases)
        if (Canvas* canvas = weak.Get(); canvas && canvas->IsActiveAndEnabled()) canvases.push_back(canvas);
    // The sort is stable, so canvases with equal sorting order stay in the order they were
    // registered.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return canvases;
}

// Dirty marking -------------------------------------------------------------------------

void UiSystem::MarkDirty(LayoutController& controller) {
    // The flag keeps a controller from being queued twice. It is cleared just before the
    // controller runs, so a mark made during the run queues it for the next round.
    if (controller._dirty) return;
    controller._dirty = true;
    _dirty.emplace_back(&controller);
}

// The excepted controller is the one that caused the change; marking it would make it run again
// because of its own work.
void UiSystem::MarkControllersOn(Object& object, const LayoutController* except) {
    for (Component* component : object.Components())
        if (auto* controller = dynamic_cast<LayoutController*>(component); controller && controller != except)
            MarkDirty(*controller);
}

void UiSystem::MarkLayoutDirty(Object& object) {
    _engine.CheckMainThread("UiSystem::MarkLayoutDirty");
    MarkControllersOn(object);
    // Up through the groups that size or stack by their children's sizes; a grid gives its
    // children cells whatever their content, so the climb ends there.
    for (Object* parent = object.Parent(); parent; parent = parent->Parent()) {
        // The first parent without an active group that depends on its children's sizes ends the
        // climb, since the change cannot pass through it.
        auto* group = parent->GetComponent<LayoutGroup>();
        if (!group || !group->IsActiveAndEnabled() || !group->DependsOnChildSizes()) break;
        MarkControllersOn(*parent);
    }
}

void UiSystem::NoteStructureChanged(Object& object) {
    _engine.CheckMainThread("UiSystem::NoteStructureChanged");
    // Which ancestor was shown or hidden is not known here, so every group above is asked to
    // compare its children with those it placed last (cheap next to laying them out again).
    for (Object* parent = object.Parent(); parent; parent = parent->Parent()) {
        // Ancestors already climbed since the last layout are remembered, so hiding 100 siblings
        // climbs the tree once and stops at the shared parent 99 times. The life token tells a new
        // object from a dead one that had the same address; in that case the climb goes on.
        auto [it, inserted] = _walked.try_emplace(parent, parent->LifeTokenOf());
        if (!inserted) {
            if (it->second == parent->LifeTokenOf()) break;
            it->second = parent->LifeTokenOf();
        }
        if (auto* group = parent->GetComponent<LayoutGroup>()) AddSuspect(*group);
    }
}

// The source is the controller that set the size. It is passed over both on the object and as the
// parent's group, or it would keep answering its own changes.
void UiSystem::NoteSizeChanged(Object& object, const LayoutController* source) {
    MarkControllersOn(object, source);
    // Children stretched along an axis change size with it.
    std::vector<Object*> stack{&object};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        for (Object* child : o->Children()) {
            const RectTransform& r = child->Rect();
            // With the anchors together on both axes the child's size does not follow the
            // parent's, so neither it nor anything below it needs marking.
            if (r.anchorMin.x == r.anchorMax.x && r.anchorMin.y == r.anchorMax.y) continue;
            MarkControllersOn(*child);
            stack.push_back(child);
        }
    }
    if (Object* parent = object.Parent()) {
        auto* group = parent->GetComponent<LayoutGroup>();
        if (group && group != source && group->IsActiveAndEnabled() && group->DependsOnChildSizes())
            MarkLayoutDirty(*parent);
    }
}

// Frame stages --------------------------------------------------------------------------

void UiSystem::InputStage() {
    if (_context && _context->IsOpen()) {
        for (const gfx::InputEvent& event : _context->PollEvents()) {
            if (event.kind == gfx::InputEventKind::Quit)
                _engine.Quit(0);
            else if (event.kind == gfx::InputEventKind::Resized && event.width > 0 && event.height > 0)
                SetScreenSize(event.width, event.height);
            else
                _pointer->Inject(event);
        }
    }
    // This and the next call run without an open context too, so events queued by other means are
    // still processed.
    _keyboard->Check();
    _pointer->ProcessQueued();
}

// A real window uses its context's clipboard; without one the text lives in a string here, so copy
// and paste work within the program.
std::string UiSystem::ClipboardText() const {
    if (_context && _context->IsOpen() && _context->Backend() == gfx::ContextBackend::SdlWindow)
        return _context->ClipboardText();
    return _clipboard;
}

void UiSystem::SetClipboardText(std::string text) {
    if (_context && _context->IsOpen() && _context->Backend() == gfx::ContextBackend::SdlWindow)
        _context->SetClipboardText(text);
    // The local copy is kept in both cases, so the last text set here can still be read after the
    // window has closed.
    _clipboard = std::move(text);
}

void UiSystem::SetTextInput(bool on) {
    if (_context && _context->IsOpen()) _context->SetTextInput(on);
}

void UiSystem::AnimationStage() {
    double dt = _engine.DeltaTime();
    // Inactive animators leave the list before the step. Clearing the flag on those still alive
    // lets AddAnimator list them again.
    std::erase_if(_animators, [](const Weak<Animator>& weak) {
        Animator* a = weak.Get();
        if (a && a->IsActiveAndEnabled()) return false;
        if (a) a->_listed = false;
        return true;
    });
    // Index access: a finished animator's listeners may start others.
    for (size_t i = 0; i < _animators.size(); ++i)
        if (Animator* animator = _animators[i].Get(); animator && animator->IsActiveAndEnabled()) animator->Advance(dt);
}

void UiSystem::UpdateCanvases() {
    _engine.SetRootRect({0, 0, static_cast<float>(_screenWidth), static_cast<float>(_screenHeight)});
    // The loop below uses the canvases without a null check, which relies on the dead ones being
    // removed right here.
    Compact(_canvases);
    for (const Weak<Canvas>& weak : _canvases)
        if (Canvas* canvas = weak.Get(); canvas->IsActiveAndEnabled()) canvas->Apply(_screenWidth, _screenHeight);
}

// Settles the layout in a fixed order: canvases first, as they set the sizes everything else hangs
// from, then the checks for changed settings, sizes and children, which only mark, and then the
// marked controllers run.
void UiSystem::RunLayout() {
    _engine.CheckMainThread("UiSystem::RunLayout");
    UpdateCanvases();
    std::erase_if(_controllers, [](const Weak<LayoutController>& weak) {
        LayoutController* c = weak.Get();
        if (c && c->_active) return false;
        if (c) c->_listed = false;
        return true;
    });
    // Settings and own sizes: plain fields, so compared here, a few numbers per controller.
    for (size_t i = 0; i < _controllers.size(); ++i) {
        LayoutController* c = _controllers[i].Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        if (c->SettingsChanged()) {
            MarkLayoutDirty(c->GetObject());
            // MarkLayoutDirty has already marked this controller along with the others on its
            // object, so the size check would add nothing.
            continue;
        }
        Rect r = c->GetObject().Rect().LocalRect();
        // The last size is stored after each run, so a difference means something else has resized
        // the object since.
        if (Vec2{r.width, r.height} != c->_lastSize) MarkDirty(*c);
    }
    // The list is taken out before the loop, so a group reported as suspect meanwhile goes into a
    // fresh list and waits for the next layout.
    auto suspects = std::move(_suspects);
    _suspects.clear();
    for (const Weak<LayoutGroup>& weak : suspects) {
        LayoutGroup* group = weak.Get();
        if (!group) continue;
        group->_suspect = false;
        // A group already dirty will run anyway, so its children need not be compared.
        if (group->IsActiveAndEnabled() && !group->IsDirty() && group->ChildrenChanged())
            MarkLayoutDirty(group->GetObject());
    }
    RunDirtyControllers();
    // The remembered ancestors hold for one layout only; from here on a structure change has to
    // climb again.
    _walked.clear();
}

// Runs the dirty controllers in rounds, since a run may mark others. Each round takes the queue as
// it stands, and marks made meanwhile form the next one. The limit ends a cycle of controllers
// that keep marking each other, and what is left stays queued for the next frame.
void UiSystem::RunDirtyControllers() {
    constexpr int kMaxRounds = 32;
    int runs = 0;
    for (int round = 0; round < kMaxRounds && !_dirty.empty(); ++round) {
        auto batch = std::move(_dirty);
        _dirty.clear();
        struct Item {
            size_t depth;
            int order;
            size_t sequence;
            LayoutController* controller;
        };
        std::vector<Item> items;
        items.reserve(batch.size());
        for (size_t i = 0; i < batch.size(); ++i)
            if (LayoutController* c = batch[i].Get(); c && c->_dirty)
                items.push_back({DepthOf(c->GetObject()), c->OrderOnObject(), i, c});
        // Parents come before children, so a child runs with the size its parent has just given
        // it. On one object the controller's own order decides, then the order of marking, which
        // makes the result repeatable.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.depth != b.depth) return a.depth < b.depth;
            if (a.order != b.order) return a.order < b.order;
            return a.sequence < b.sequence;
        });
        for (const Item& item : items) {
            LayoutController* c = item.controller;
            // A controller that ran earlier in this batch may have destroyed this one.
            if (!c->IsAlive() || !c->_dirty) continue;
            c->_dirty = false;
            if (!c->IsActiveAndEnabled()) continue;
            // One failing controller must not stop the others. Its flag is already cleared, so the
            // failure alone does not queue it again.
            try {
                c->Run();
            } catch (const std::exception& e) {
                _engine.GetLog().Error(std::string("layout pass failed: ") + e.what(), &c->GetObject());
            }
            // Measured after the run, so a size the controller gave its own object does not count
            // as a change in the next frame.
            Rect r = c->GetObject().Rect().LocalRect();
            c->_lastSize = {r.width, r.height};
            ++c->_passes;
            ++runs;
        }
    }
    if (!_dirty.empty())
        _engine.GetLog().Warning("layout did not settle in " + std::to_string(kMaxRounds) +
                                 " rounds; the rest runs next frame");
    _stats.layoutRuns += static_cast<std::uint64_t>(runs);
    _stats.lastFrameLayoutRuns = runs;
}

void UiSystem::StepScrollViews() {
    Compact(_scrollRects);
    float dt = static_cast<float>(_engine.DeltaTime());
    // Access is by index because a step may run code that adds to the list, which would invalidate
    // iterators.
    for (size_t i = 0; i < _scrollRects.size(); ++i)
        if (ScrollRect* scroll = _scrollRects[i].Get(); scroll && scroll->IsActiveAndEnabled()) scroll->Step(dt);
}

// Returns the one list that the next build clears and fills again, so a caller who needs it for
// longer must copy it.
const gfx::DrawList& UiSystem::BuildDrawList() {
    _engine.CheckMainThread("UiSystem::BuildDrawList");
    _drawList.Clear();
    _visible.clear();
    DrawVisitor visitor(*this, _drawList, _visible);
    _stats.lastVisitedObjects = VisibleTree::Walk(*this, visitor);
    // Labels write their glyphs into the atlas during the walk, so the pages can be copied only
    // after it. The member is tested instead of calling Text(), which would load the fonts even
    // when no label needs them.
    if (_text) _text->SyncPages();
    return _drawList;
}

// Reflects the last draw list built; objects destroyed since then are left out.
std::vector<Object*> UiSystem::VisibleObjects() const {
    std::vector<Object*> objects;
    for (const Weak<Object>& weak : _visible)
        if (Object* o = weak.Get()) objects.push_back(o);
    return objects;
}

// Walks the tree anew, so the answer follows the current positions and not the last frame drawn.
// Null when nothing is hit.
Object* UiSystem::Raycast(Vec2 screenPoint) {
    _engine.CheckMainThread("UiSystem::Raycast");
    RaycastVisitor visitor(screenPoint);
    VisibleTree::Walk(*this, visitor);
    return visitor.Hit();
}

// Draws without comparing with the last frame, unlike RenderStage.
void UiSystem::DrawNow() {
    _engine.CheckMainThread("UiSystem::DrawNow");
    BuildDrawList();
    DrawBuiltList();
}

// Tells whether drawing the new list would give the picture already drawn. A difference in the
// number, order or content of the commands means no.
bool UiSystem::SameAsLastDrawn() const {
    const auto& commands = _drawList.Commands();
    if (commands.size() != _lastDrawn.size()) return false;
    size_t textures = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const gfx::DrawCommand& a = commands[i];
        const gfx::DrawCommand& b = _lastDrawn[i];
        if (a.kind != b.kind || a.corners != b.corners || a.uvs != b.uvs || a.color != b.color ||
            a.texture != b.texture || a.cornerRadius != b.cornerRadius || a.clip != b.clip)
            return false;
        if (!a.texture) continue;
        // The ids were copied when the list was drawn, so the old textures need not be looked at
        // and a new texture in an old one's place is noticed. The index counts textured commands
        // only: with textured, plain, textured, the third command is compared with id 1.
        if (textures >= _lastTextureIds.size() || a.texture->Id() != _lastTextureIds[textures++]) return false;
        // Equal commands can still look different when the texture's pixels have changed, as when
        // new glyphs went into an atlas page.
        if (a.texture->IsDestroyed() || a.texture->NeedsUpload()) return false;
    }
    return true;
}

void UiSystem::DrawBuiltList() {
    // The list is recorded even when there is no open context, so frames without a window can also
    // be recognised as unchanged.
    _lastDrawn = _drawList.Commands();
    _lastTextureIds.clear();
    for (const gfx::DrawCommand& command : _lastDrawn)
        if (command.texture) _lastTextureIds.push_back(command.texture->Id());
    _redraw = false;
    _lastDrawSkipped = false;
    if (!_context || !_renderer || !_context->IsOpen()) return;
    _renderer->DrawFrame(_drawList, _options.clearColor);
    // Presenting is timed apart from the frame's work: a swap may wait on the display.
    auto before = std::chrono::steady_clock::now();
    _context->Present();
    _engine.Counters().presentNanos +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
}

// Each frame ends in one of three ways: skipped because nothing changed, put off because the
// display or the renderer is not ready for it, or drawn.
void UiSystem::RenderStage() {
    BuildDrawList();
    const bool open = _context && _renderer && _context->IsOpen();
    // Asked before the choice below, so the notice is taken whichever way the frame goes. If the
    // draw is then put off, the skipped flag carries the need over to the next frame.
    const bool exposed = open && _context->TakeExposed();
    bool drawn = false;
    if (!_redraw && !exposed && !_lastDrawSkipped && SameAsLastDrawn()) {
        // Nothing on screen changed: the frame last presented still shows all of it, so this
        // one is neither drawn nor presented (on a phone, the battery).
        ++_stats.framesSkipped;
    } else if (_skipDrawsWhenBehind && open && _context->IsBehind()) {
        // The flag stays set until a draw goes through. It rules out the unchanged case above and
        // keeps frames coming.
        _lastDrawSkipped = true;
    } else if (open && !_drawList.Commands().empty() && !_renderer->Ready()) {
        // The renderer's helper thread still builds its shaders' code: the frames go on
        // meanwhile, and the first one after draws.
        _lastDrawSkipped = true;
    } else {
        DrawBuiltList();
        ++_stats.framesDrawn;
        drawn = true;
    }
    _engine.Counters().drawn = drawn;
    // A frame that drew, put off its draw or ran a layout asks for another at once, so the engine
    // rests only after a frame in which nothing happened.
    _lastFrameChanged = drawn || _lastDrawSkipped || _stats.lastFrameLayoutRuns > 0;
    // A store of our own is freed here, after the draw, as the engine frees its objects.
    if (_ownsTextureStore) _textures->FreeDestroyed();
}

// Answers with the current time while anything is pending: a redraw, marked layout, queued pointer
// input, a drag, a playing animator or a moving scroll view. Otherwise the UI needs no frame of
// its own. New kinds of ongoing work have to be added here, or they stall once the engine goes
// idle.
std::int64_t UiSystem::NextDueNanos() const {
    const std::int64_t now = _engine.TimeNanos();
    if (_redraw || _lastFrameChanged || !_dirty.empty() || !_suspects.empty()) return now;
    if (_pointer->HasQueued() || _pointer->IsDragging()) return now;
    for (const Weak<Animator>& weak : _animators)
        if (const Animator* a = weak.Get(); a && a->IsPlaying() && a->IsActiveAndEnabled()) return now;
    for (const Weak<ScrollRect>& weak : _scrollRects)
        if (const ScrollRect* scroll = weak.Get(); scroll && scroll->IsMoving() && scroll->IsActiveAndEnabled())
            return now;
    return Engine::NeverDue;
}

}  // namespace engine::ui
