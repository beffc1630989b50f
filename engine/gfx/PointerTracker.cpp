/*
 * Each handler checks who owns the pointer, updates that ownership on a press or release, and
 * appends at most one event to the caller's list, so every PointerUp follows a PointerDown from
 * the same source.
 */
#include "engine/gfx/PointerTracker.h"

namespace engine::gfx {

namespace {

void Emit(std::vector<InputEvent>& out, InputEventKind kind, float x, float y, bool pressed) {
    InputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.pressed = pressed;
    out.push_back(event);
}

}  // namespace

void PointerTracker::MouseDown(float x, float y, std::vector<InputEvent>& out) {
    if (_owner != Owner::None) return;
    _owner = Owner::Mouse;
    Emit(out, InputEventKind::PointerDown, x, y, true);
}

void PointerTracker::MouseMove(float x, float y, std::vector<InputEvent>& out) {
    // With no owner this still reports a hover, with pressed false.
    if (_owner != Owner::Finger) Emit(out, InputEventKind::PointerMove, x, y, _owner == Owner::Mouse);
}

void PointerTracker::MouseUp(float x, float y, std::vector<InputEvent>& out) {
    if (_owner != Owner::Mouse) return;
    _owner = Owner::None;
    Emit(out, InputEventKind::PointerUp, x, y, false);
}

void PointerTracker::FingerDown(std::int64_t finger, float x, float y, std::vector<InputEvent>& out) {
    if (_owner != Owner::None) return;
    _owner = Owner::Finger;
    // Means something only while the owner is Finger; it keeps its old value after the lift.
    _finger = finger;
    Emit(out, InputEventKind::PointerDown, x, y, true);
}

void PointerTracker::FingerMove(std::int64_t finger, float x, float y, std::vector<InputEvent>& out) {
    if (_owner == Owner::Finger && finger == _finger) Emit(out, InputEventKind::PointerMove, x, y, true);
}

void PointerTracker::FingerUp(std::int64_t finger, float x, float y, std::vector<InputEvent>& out) {
    // If fingers 5 and 7 go down in turn and 5 lifts, 7 does not take over: it stays ignored until
    // it goes down again.
    if (_owner != Owner::Finger || finger != _finger) return;
    _owner = Owner::None;
    Emit(out, InputEventKind::PointerUp, x, y, false);
}

}  // namespace engine::gfx
