#pragma once

#include "engine/core/Math.h"
#include "engine/ui/UiComponent.h"

namespace engine {
class Engine;
class RectTransform;
}  // namespace engine

namespace engine::ui {

// The camera of the screen-space UI. Screen points are pixels from the bottom-left corner with
// y up, like the world; the screen is x in [0, PixelWidth) and y in [0, PixelHeight), so a point
// at x = 0 is on it and one at x = PixelWidth is not. World units are screen pixels, so the
// mapping is the identity; it is kept as a mapping so that code says which space it means.
class Camera final : public UiComponent {
public:
    // The camera tagged "MainCamera", else the first enabled one; null when there is none.
    static Camera* Main(Engine& engine);

    Vec2 WorldToScreenPoint(Vec2 world) const { return world; }
    Vec2 ScreenToWorldPoint(Vec2 screen) const { return screen; }
    int PixelWidth() const;
    int PixelHeight() const;
    bool IsOnScreen(Vec2 screen) const;
    // The screen rect of a UI rect: the bounds of its four world corners.
    Rect ScreenRect(const RectTransform& rect) const;

protected:
    void OnUiEnable() override;
};

}  // namespace engine::ui
