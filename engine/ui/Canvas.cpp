/*
 * Fits a root canvas to the screen: it picks a scale from the reference size, then writes a rect
 * whose size times that scale gives the screen's pixels. Enabling registers the canvas with the UI
 * system and applies the current screen size straight away.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

float Canvas::ScaleFor(Vec2 screen, Vec2 reference, float match) {
    if (reference.x <= 0 || reference.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    // The blend is done on logarithms, so it mixes ratios: a screen twice the reference width at
    // the reference height, with match 0.5, gives 2^0.5, about 1.41.
    float logWidth = std::log2(screen.x / reference.x);
    float logHeight = std::log2(screen.y / reference.y);
    float t = std::clamp(match, 0.0f, 1.0f);
    return std::exp2(logWidth + (logHeight - logWidth) * t);
}

Vec2 Canvas::Size() const { return GetObject().Rect().sizeDelta; }

void Canvas::OnUiEnable() {
    Ui().AddCanvas(*this);
    Apply(Ui().ScreenWidth(), Ui().ScreenHeight());
}

bool Canvas::Apply(int screenWidth, int screenHeight) {
    // A canvas below a parent is not resized and keeps its scale.
    if (GetObject().Parent()) return false;
    Vec2 screen{static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
    _scale = ScaleFor(screen, referenceResolution, matchWidthOrHeight);
    RectTransform& rect = GetObject().Rect();
    const Vec2 size{screen.x / _scale, screen.y / _scale};
    const Vec2 scale{_scale, _scale};
    if (rect.anchorMin == Vec2{0, 0} && rect.anchorMax == Vec2{0, 0} && rect.pivot == Vec2{0, 0} &&
        rect.anchoredPosition == Vec2{0, 0} && rect.sizeDelta == size && rect.localScale == scale &&
        rect.localRotation == 0)
        return false;
    rect.anchorMin = {0, 0};
    rect.anchorMax = {0, 0};
    rect.pivot = {0, 0};
    rect.anchoredPosition = {0, 0};
    rect.sizeDelta = size;
    rect.localScale = scale;
    rect.localRotation = 0;
    return true;
}

}  // namespace engine::ui
