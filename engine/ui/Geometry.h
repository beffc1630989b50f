#pragma once

#include <array>

#include "engine/core/Math.h"
#include "engine/gfx/DrawList.h"

namespace engine {
class RectTransform;
}

// Rect arithmetic the UI layer repeats on every visible object. The tree walks carry the
// parent's rect and matrix down, so these take them as arguments instead of walking up to the
// root again for every object as RectTransform's own accessors do.
namespace engine::ui::geometry {

inline float Axis(Vec2 v, int axis) { return axis == 0 ? v.x : v.y; }
inline void SetAxis(Vec2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }
inline float Extent(const Rect& r, int axis) { return axis == 0 ? r.width : r.height; }

// The rect in its own space (origin at the pivot) for a given parent rect.
Rect LocalRectIn(const RectTransform& rect, const Rect& parentLocal);
// Own space to the parent's space, for a given parent rect.
Affine2 LocalMatrixIn(const RectTransform& rect, const Rect& parentLocal);

// The axis-aligned bounds of a rect carried through a transform.
Rect TransformBounds(const Affine2& m, const Rect& r);
bool Overlaps(const Rect& a, const Rect& b);
Rect Intersection(const Rect& a, const Rect& b);
// True when the matrix neither rotates nor mirrors.
bool IsAxisAligned(const Affine2& m);
// The length a unit of local space has in world space (the root of the area scale).
float UniformScale(const Affine2& m);

// World space has y up; the draw list has y down from the top of the frame.
gfx::Rect ToFrameRect(const Rect& world, float screenHeight);
gfx::Vec2 ToFramePoint(Vec2 world, float screenHeight);
// Corners in the draw list's order: top-left, top-right, bottom-right, bottom-left.
std::array<gfx::Vec2, 4> FrameCorners(const Affine2& m, const Rect& local, float screenHeight);

}  // namespace engine::ui::geometry
