/*
 * Derives rects and matrices from anchors, pivot, size and position on demand. Nothing is cached:
 * each query climbs through the parents, so a change above shows at the next call, at a cost that
 * grows with depth. A root object uses the engine's root rect as its parent rect and the identity
 * as its parent transform.
 */
#include "engine/core/RectTransform.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

namespace engine {

Rect RectTransform::ParentRect() const {
    if (Object* parent = _owner.Parent()) return parent->Rect().LocalRect();
    return _owner.GetEngine().RootRect();
}

Affine2 RectTransform::ParentToWorld() const {
    if (Object* parent = _owner.Parent()) return parent->Rect().LocalToWorld();
    return {};
}

Rect RectTransform::LocalRect() const {
    Rect pr = ParentRect();
    // sizeDelta adds to the span between the anchors: in a parent 800 wide, anchors 0.25 and 0.75
    // with a delta of -20 give 380.
    float w = pr.width * (anchorMax.x - anchorMin.x) + sizeDelta.x;
    float h = pr.height * (anchorMax.y - anchorMin.y) + sizeDelta.y;
    return {-w * pivot.x, -h * pivot.y, w, h};
}

Vec2 RectTransform::OffsetMin() const { return anchoredPosition - sizeDelta * pivot; }

Vec2 RectTransform::OffsetMax() const { return anchoredPosition + sizeDelta * (Vec2{1, 1} - pivot); }

// Moves the lower-left corner and keeps the upper-right one. With size 100, pivot 0.5 and position
// 0, changing the offset from -50 to -70 gives size 120 and position -10, so OffsetMax stays 50.
void RectTransform::SetOffsetMin(Vec2 v) {
    Vec2 offset = v - OffsetMin();
    sizeDelta = sizeDelta - offset;
    anchoredPosition = anchoredPosition + offset * (Vec2{1, 1} - pivot);
}

void RectTransform::SetOffsetMax(Vec2 v) {
    Vec2 offset = v - OffsetMax();
    sizeDelta = sizeDelta + offset;
    anchoredPosition = anchoredPosition + offset * pivot;
}

void RectTransform::Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

void RectTransform::SetSize(Vec2 size) {
    Rect pr = ParentRect();
    // LocalRect solved for sizeDelta. With anchors apart, the size holds only until the parent's
    // size changes.
    sizeDelta = {size.x - pr.width * (anchorMax.x - anchorMin.x), size.y - pr.height * (anchorMax.y - anchorMin.y)};
}

Affine2 RectTransform::LocalToWorld() const {
    Rect pr = ParentRect();
    Vec2 minPos{pr.x + pr.width * anchorMin.x, pr.y + pr.height * anchorMin.y};
    Vec2 maxPos{pr.x + pr.width * anchorMax.x, pr.y + pr.height * anchorMax.y};
    // The reference point lies between the anchors at the pivot's fraction: for anchors at -400
    // and 400 and pivot 0.25 it is -200.
    Vec2 pivotPos = minPos + (maxPos - minPos) * pivot + anchoredPosition;
    Affine2 local = Affine2::Translate(pivotPos);
    if (localRotation != 0) local = local * Affine2::RotateDegrees(localRotation);
    if (localScale != Vec2{1, 1}) local = local * Affine2::Scale(localScale);
    // A point is scaled, then rotated about the pivot, then moved, and only then taken through the
    // parent.
    return ParentToWorld() * local;
}

std::array<Vec2, 4> RectTransform::WorldCorners() const {
    Rect r = LocalRect();
    Affine2 m = LocalToWorld();
    return {m.Apply({r.x, r.y}), m.Apply({r.x, r.y + r.height}), m.Apply({r.x + r.width, r.y + r.height}),
            m.Apply({r.x + r.width, r.y})};
}

Rect RectTransform::WorldBounds() const {
    auto c = WorldCorners();
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (auto& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace engine
