/*
 * Derives UI rects and matrices from anchors, pivots and a parent rect passed in, and converts
 * results from y-up world space to the y-down frame. The functions keep no state, so results
 * depend only on the arguments.
 */
#include "engine/ui/Geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/core/RectTransform.h"

namespace engine::ui::geometry {

Rect LocalRectIn(const RectTransform& rect, const Rect& parentLocal) {
    // The anchors' share of the parent plus sizeDelta: in a parent 200 wide, anchors 0 to 1 and
    // sizeDelta -20 give 180, and a pivot of 0.5 puts the left edge at -90.
    float w = parentLocal.width * (rect.anchorMax.x - rect.anchorMin.x) + rect.sizeDelta.x;
    float h = parentLocal.height * (rect.anchorMax.y - rect.anchorMin.y) + rect.sizeDelta.y;
    return {-w * rect.pivot.x, -h * rect.pivot.y, w, h};
}

Affine2 LocalMatrixIn(const RectTransform& rect, const Rect& parentLocal) {
    const Rect& pr = parentLocal;
    Vec2 minPos{pr.x + pr.width * rect.anchorMin.x, pr.y + pr.height * rect.anchorMin.y};
    Vec2 maxPos{pr.x + pr.width * rect.anchorMax.x, pr.y + pr.height * rect.anchorMax.y};
    // The pivot picks a point between the two anchors, and anchoredPosition is an offset from
    // there.
    Vec2 pivotPos = minPos + (maxPos - minPos) * rect.pivot + rect.anchoredPosition;
    // Points are scaled first, then rotated, then moved, so scale and rotation both act about the
    // pivot, which is the local origin.
    Affine2 local = Affine2::Translate(pivotPos);
    if (rect.localRotation != 0) local = local * Affine2::RotateDegrees(rect.localRotation);
    if (rect.localScale != Vec2{1, 1}) local = local * Affine2::Scale(rect.localScale);
    return local;
}

Rect TransformBounds(const Affine2& m, const Rect& r) {
    Vec2 c[4] = {m.Apply({r.x, r.y}), m.Apply({r.x, r.y + r.height}), m.Apply({r.x + r.width, r.y + r.height}),
                 m.Apply({r.x + r.width, r.y})};
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const Vec2& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool Overlaps(const Rect& a, const Rect& b) {
    // The comparisons are strict, so rects that only share an edge do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Rect Intersection(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Disjoint rects give a zero width or height instead of a negative one.
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool IsAxisAligned(const Affine2& m) { return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0; }

float UniformScale(const Affine2& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

gfx::Rect ToFrameRect(const Rect& world, float screenHeight) {
    // The frame's y is that of the top edge: with a screen height of 800, a rect at y 100 and 50
    // high lands at 650.
    return {world.x, screenHeight - (world.y + world.height), world.width, world.height};
}

gfx::Vec2 ToFramePoint(Vec2 world, float screenHeight) { return {world.x, screenHeight - world.y}; }

std::array<gfx::Vec2, 4> FrameCorners(const Affine2& m, const Rect& r, float screenHeight) {
    return {ToFramePoint(m.Apply({r.x, r.y + r.height}), screenHeight),
            ToFramePoint(m.Apply({r.x + r.width, r.y + r.height}), screenHeight),
            ToFramePoint(m.Apply({r.x + r.width, r.y}), screenHeight), ToFramePoint(m.Apply({r.x, r.y}), screenHeight)};
}

}  // namespace engine::ui::geometry
