#pragma once

// Three angles or coordinates; the engine's rects turn about z only, so x and y are kept for
// the values the scene sets and play no part on screen.
struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;
    constexpr bool operator==(const Vector3&) const = default;
};
