#pragma once

#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Weak.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/PointerHandlers.h"

namespace engine {
class Component;
class Object;
}  // namespace engine

namespace engine::ui {

class UiSystem;

// The one pointer path for mouse and touch. A press goes to the topmost raycast target under
// the pointer; the nearest pointer handler from there towards the root (a button) is pressed,
// and the nearest drag handler (a scroll view) is told a drag may follow. Released within the
// drag threshold of where it went down, the press is a tap: the pressed handler gets its click.
// Moved further, the press is cancelled and the drag handler takes the pointer until release.
// The wheel goes to the nearest scroll handler under the pointer.
//
// Events come from the graphics context (frame pixels, origin top-left) and from injection,
// for tests and the scripted user; both are handled at the next input stage, in order. Key
// and text events share the queue and go on to the keyboard router.
class PointerRouter {
public:
    explicit PointerRouter(UiSystem& ui) : _ui(ui) {}

    // Screen points: pixels from the bottom-left corner, y up (Camera's convention).
    void InjectPointerDown(Vec2 screen);
    void InjectPointerMove(Vec2 screen);
    void InjectPointerUp(Vec2 screen);
    // Notches: positive y away from the user, positive x to the right.
    void InjectWheel(Vec2 screen, Vec2 notches);
    // A context's event as it is: frame pixels, origin top-left.
    void Inject(const gfx::InputEvent& event);
    // Handles everything queued, now.
    void ProcessQueued();
    // Handles one context event now.
    void Handle(const gfx::InputEvent& event);

    bool IsPressed() const { return _pressed; }
    // Events injected and not yet routed.
    bool HasQueued() const { return !_queue.empty(); }
    bool IsDragging() const { return _dragging; }
    // What the current press landed on; empty when up.
    Object* PressedObject() const { return _hit.Get(); }

private:
    void Down(Vec2 screen);
    void Move(Vec2 screen);
    void Up(Vec2 screen);
    void Wheel(Vec2 screen, Vec2 notches);
    Vec2 ToScreen(float frameX, float frameY) const;
    template <class Handler>
    static Component* FindHandler(Object* from);

    UiSystem& _ui;
    std::vector<gfx::InputEvent> _queue;
    bool _pressed = false;
    bool _dragging = false;
    Vec2 _pressPosition;
    Vec2 _lastPosition;
    Weak<Object> _hit;
    Weak<Component> _pressHandler;
    Weak<Component> _dragHandler;
};

}  // namespace engine::ui
