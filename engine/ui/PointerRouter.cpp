/*
 * Turns queued input events into calls on handler components. ProcessQueued drains the queue
 * through Handle, which converts frame pixels to screen points and passes each event to the
 * pointer methods or the keyboard router. Down picks the press and drag handlers once and holds
 * them weakly until Up, so a press keeps talking to the same components wherever the pointer goes.
 * They are resolved again before each call, because an earlier handler may have hidden or
 * destroyed them.
 */
#include "engine/ui/PointerRouter.h"

#include <cmath>

#include "engine/core/Object.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

namespace {

// Null when the component is gone, inactive or disabled, so callers simply skip the call.
template <class Handler>
Handler* As(const Weak<Component>& weak) {
    Component* c = weak.Get();
    if (!c || !c->IsActiveAndEnabled()) return nullptr;
    return dynamic_cast<Handler*>(c);
}

}  // namespace

template <class Handler>
Component* PointerRouter::FindHandler(Object* from) {
    for (Object* o = from; o; o = o->Parent()) {
        // Within one object the first matching component wins; a disabled one is passed over and
        // the search goes on towards the root.
        for (Component* c : o->Components())
            if (dynamic_cast<Handler*>(c) && c->IsActiveAndEnabled()) return c;
    }
    return nullptr;
}

Vec2 PointerRouter::ToScreen(float frameX, float frameY) const {
    return {frameX, static_cast<float>(_ui.ScreenHeight()) - frameY};
}

void PointerRouter::InjectPointerDown(Vec2 screen) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::PointerDown;
    e.x = screen.x;
    // Flipped to frame pixels because Handle flips it back: with a screen height of 600, 450 is
    // queued as 150 and arrives as 450.
    e.y = static_cast<float>(_ui.ScreenHeight()) - screen.y;
    _queue.push_back(e);
}

void PointerRouter::InjectPointerMove(Vec2 screen) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::PointerMove;
    e.x = screen.x;
    e.y = static_cast<float>(_ui.ScreenHeight()) - screen.y;
    // Handle drops moves that are not marked as pressed.
    e.pressed = true;
    _queue.push_back(e);
}

void PointerRouter::InjectPointerUp(Vec2 screen) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::PointerUp;
    e.x = screen.x;
    e.y = static_cast<float>(_ui.ScreenHeight()) - screen.y;
    _queue.push_back(e);
}

void PointerRouter::InjectWheel(Vec2 screen, Vec2 notches) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::Wheel;
    e.x = screen.x;
    e.y = static_cast<float>(_ui.ScreenHeight()) - screen.y;
    e.wheelX = notches.x;
    e.wheelY = notches.y;
    _queue.push_back(e);
}

void PointerRouter::Inject(const gfx::InputEvent& event) { _queue.push_back(event); }

void PointerRouter::ProcessQueued() {
    // Handlers may inject more; those wait for the next input stage.
    std::vector<gfx::InputEvent> events = std::move(_queue);
    // A moved-from vector has no promised contents, so it is emptied before handlers can add to
    // it.
    _queue.clear();
    for (const gfx::InputEvent& e : events) Handle(e);
}

void PointerRouter::Handle(const gfx::InputEvent& event) {
    Vec2 screen = ToScreen(event.x, event.y);
    switch (event.kind) {
        case gfx::InputEventKind::PointerDown:
            Down(screen);
            break;
        case gfx::InputEventKind::PointerMove:
            if (event.pressed) Move(screen);
            break;
        case gfx::InputEventKind::PointerUp:
            Up(screen);
            break;
        case gfx::InputEventKind::Wheel:
            Wheel(screen, {event.wheelX, event.wheelY});
            break;
        case gfx::InputEventKind::Key:
        case gfx::InputEventKind::TextInput:
            _ui.Keyboard().Handle(event);
            break;
        default:
            break;
    }
}

void PointerRouter::Down(Vec2 screen) {
    // A second press without a release ends the first at its last position, so its handlers still
    // get their release or end of drag.
    if (_pressed) Up(_lastPosition);
    _pressed = true;
    _dragging = false;
    _pressPosition = screen;
    _lastPosition = screen;
    Object* hit = _ui.Raycast(screen);
    // The old focus is cleared before the press handlers run, so a control that takes the focus in
    // OnPointerDown keeps it.
    _ui.Keyboard().PointerDownOn(hit);
    _hit = hit;
    _pressHandler = FindHandler<PointerHandler>(hit);
    _dragHandler = FindHandler<DragHandler>(hit);
    PointerEvent e{screen, screen, {0, 0}, {0, 0}};
    if (auto* handler = As<PointerHandler>(_pressHandler)) handler->OnPointerDown(e);
    if (auto* handler = As<DragHandler>(_dragHandler)) handler->OnInitializePotentialDrag(e);
}

void PointerRouter::Move(Vec2 screen) {
    if (!_pressed) return;
    PointerEvent e{screen, _pressPosition, screen - _lastPosition, {0, 0}};
    _lastPosition = screen;
    if (!_dragging) {
        Vec2 d = screen - _pressPosition;
        // With a threshold of 10, a move of (6, 8) measures exactly 10 and is still a tap; (8, 8)
        // starts a drag.
        if (std::hypot(d.x, d.y) <= _ui.Options().dragThreshold) return;
        _dragging = true;
        if (auto* handler = As<PointerHandler>(_pressHandler)) handler->OnPointerCancel();
        // Forgotten even when no drag handler exists, so a press that moved too far never clicks.
        _pressHandler.Reset();
        if (auto* handler = As<DragHandler>(_dragHandler)) handler->OnBeginDrag(e);
    }
    // The event that begins a drag is also its first OnDrag. Its delta covers only the last step;
    // the earlier travel shows in pressPosition.
    if (auto* handler = As<DragHandler>(_dragHandler)) handler->OnDrag(e);
}

void PointerRouter::Up(Vec2 screen) {
    if (!_pressed) return;
    PointerEvent e{screen, _pressPosition, screen - _lastPosition, {0, 0}};
    _pressed = false;
    if (_dragging) {
        if (auto* handler = As<DragHandler>(_dragHandler)) handler->OnEndDrag(e);
    } else if (auto* handler = As<PointerHandler>(_pressHandler)) {
        handler->OnPointerUp(e);
        // Measured again because the release may lie further away than the last move reported.
        Vec2 d = screen - _pressPosition;
        // Look again: the up handler may have destroyed or hidden its own object.
        if (std::hypot(d.x, d.y) <= _ui.Options().dragThreshold)
            if (auto* still = As<PointerHandler>(_pressHandler)) still->OnPointerClick(e);
    }
    _dragging = false;
    // Cleared after the handlers ran, so PressedObject still answers inside them, though IsPressed
    // is already false.
    _hit.Reset();
    _pressHandler.Reset();
    _dragHandler.Reset();
}

void PointerRouter::Wheel(Vec2 screen, Vec2 notches) {
    // The wheel looks up its target afresh and ignores any press or drag in progress.
    Object* hit = _ui.Raycast(screen);
    if (auto* c = FindHandler<ScrollHandler>(hit))
        dynamic_cast<ScrollHandler*>(c)->OnScroll({screen, screen, {0, 0}, notches});
}

}  // namespace engine::ui
