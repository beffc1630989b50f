#pragma once

#include "engine/core/Math.h"

// The vocabulary of the pointer path: what a component implements to take part in it. A
// component may implement several; the router finds them with dynamic_cast, so app behaviours
// can implement them too.
namespace engine::ui {

// Positions are screen points: pixels from the bottom-left corner, y up, like the world.
struct PointerEvent {
    Vec2 position;
    Vec2 pressPosition;
    // Movement since the previous event of this press.
    Vec2 delta;
    // Wheel notches: positive y away from the user, positive x to the right.
    Vec2 scrollDelta;
};

// Something the pointer can land on. The topmost target under the pointer, in reverse draw
// order and inside its clip, receives the press; handlers are then looked up from its object
// towards the root.
class RaycastTarget {
public:
    virtual ~RaycastTarget() = default;
    virtual bool IsRaycastTarget() const = 0;
    // localPoint and localRect are in the object's own space.
    virtual bool HitTest(Vec2 localPoint, const Rect& localRect) const { return localRect.Contains(localPoint); }
};

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    // A tap: press and release within the drag threshold.
    virtual void OnPointerClick(const PointerEvent&) {}
    // The press turned into a drag, or its target went away: no click follows.
    virtual void OnPointerCancel() {}
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    // On the press, before it is known whether it becomes a drag.
    virtual void OnInitializePotentialDrag(const PointerEvent&) {}
    virtual void OnBeginDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    virtual void OnEndDrag(const PointerEvent&) {}
};

class ScrollHandler {
public:
    virtual ~ScrollHandler() = default;
    virtual void OnScroll(const PointerEvent&) {}
};

}  // namespace engine::ui
