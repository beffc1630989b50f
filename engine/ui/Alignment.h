#pragma once

namespace engine::ui {

// Where a block sits in the space it is given; rows from the top.
enum class Alignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// 0 for left or upper, 0.5 for the middle, 1 for right or lower.
inline float AlignmentOnAxis(Alignment alignment, int axis) {
    int value = static_cast<int>(alignment);
    return axis == 0 ? static_cast<float>(value % 3) * 0.5f : static_cast<float>(value / 3) * 0.5f;
}

// Space kept free inside a layout group's rect, in its own units.
struct Padding {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    float Horizontal() const { return left + right; }
    float Vertical() const { return top + bottom; }
    bool operator==(const Padding&) const = default;
};

}  // namespace engine::ui
