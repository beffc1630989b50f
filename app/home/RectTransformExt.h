#pragma once

namespace engine {
class Object;
}
namespace engine::ui {
class Camera;
}

// Visibility tests of UI rects: how many of a rect's four corners lie on the screen. Four point
// tests against the screen rectangle, no intersection test, so a rect larger than the screen
// with every corner off it counts as not visible. Class-wide functions with no state.
class RectTransformExt {
public:
    RectTransformExt() = delete;

    // The corners of `rect`'s object that lie on the screen, 0 to 4: x in [0, width) and y in
    // [0, height) in screen pixels, through `camera` when one is given, else taking the world
    // point as screen pixels. Depth plays no part.
    static int CntScreenCorners(const engine::Object& rect, const engine::ui::Camera* camera);
    // Active in the hierarchy with at least one corner on the screen.
    static bool IsAnyCrnrVisible(const engine::Object& rect, const engine::ui::Camera* camera);
    // Active in the hierarchy with all four corners on the screen.
    static bool IsAllCrnrsVisible(const engine::Object& rect, const engine::ui::Camera* camera);
};
