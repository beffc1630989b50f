#pragma once

#include <array>

#include "engine/core/Math.h"

namespace engine {

class Object;

// The rect every object carries, in the parent's coordinate space with y pointing up:
// anchors are fractions of the parent's rect, the pivot a fraction of this rect, and the
// anchored position the pivot's offset from the anchor reference point.
class RectTransform {
public:
    explicit RectTransform(Object& owner) : _owner(owner) {}

    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};
    Vec2 localScale{1, 1};
    float localRotation = 0;  // degrees, counter-clockwise

    // The rect in its own space: origin at the pivot.
    Rect LocalRect() const;
    // Offsets of the lower-left and upper-right corners from their anchors.
    Vec2 OffsetMin() const;
    Vec2 OffsetMax() const;
    void SetOffsetMin(Vec2 v);
    void SetOffsetMax(Vec2 v);
    // Stretches over the whole parent.
    void Stretch();
    void SetSize(Vec2 size);  // size along each axis when anchors coincide on it
    Vec2 Size() const {
        Rect r = LocalRect();
        return {r.width, r.height};
    }

    // Local space of this rect to world space.
    Affine2 LocalToWorld() const;
    // Corners in world space: lower-left, upper-left, upper-right, lower-right.
    std::array<Vec2, 4> WorldCorners() const;
    // The world-space bounding box of the four corners.
    Rect WorldBounds() const;

private:
    Rect ParentRect() const;
    Affine2 ParentToWorld() const;
    Object& _owner;
};

}  // namespace engine
