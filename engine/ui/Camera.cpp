/*
 * Answers questions about the screen through the UI system, where OnUiEnable also registers the
 * camera.
 */
#include "engine/ui/Camera.h"

#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

Camera* Camera::Main(Engine& engine) { return UiSystem::Of(engine).MainCamera(); }

int Camera::PixelWidth() const { return Ui().ScreenWidth(); }

int Camera::PixelHeight() const { return Ui().ScreenHeight(); }

// The far edges are outside: with a width of 100, x = 99.5 is on screen and x = 100 is not.
bool Camera::IsOnScreen(Vec2 screen) const {
    return screen.x >= 0 && screen.x < static_cast<float>(PixelWidth()) && screen.y >= 0 &&
           screen.y < static_cast<float>(PixelHeight());
}

Rect Camera::ScreenRect(const RectTransform& rect) const { return rect.WorldBounds(); }

void Camera::OnUiEnable() { Ui().AddCamera(*this); }

}  // namespace engine::ui
