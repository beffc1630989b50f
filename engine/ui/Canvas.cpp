#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

float Canvas::ScaleFor(Vec2 screen, Vec2 reference, float match) {
    if (reference.x <= 0 || reference.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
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
    if (GetObject().Parent()) return false;
    Vec2 screen{static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
    _scale = ScaleFor(screen, referenceResolution, matchWidthOrHeight);
    RectTransform& rect = GetObject().Rect();
    RectTransform wanted{GetObject()};
    wanted.anchorMin = {0, 0};
    wanted.anchorMax = {0, 0};
    wanted.pivot = {0, 0};
    wanted.anchoredPosition = {0, 0};
    wanted.sizeDelta = {screen.x / _scale, screen.y / _scale};
    wanted.localScale = {_scale, _scale};
    wanted.localRotation = 0;
    bool changed = rect.anchorMin != wanted.anchorMin || rect.anchorMax != wanted.anchorMax ||
                   rect.pivot != wanted.pivot || rect.anchoredPosition != wanted.anchoredPosition ||
                   rect.sizeDelta != wanted.sizeDelta || rect.localScale != wanted.localScale ||
                   rect.localRotation != 0;
    if (!changed) return false;
    rect.anchorMin = wanted.anchorMin;
    rect.anchorMax = wanted.anchorMax;
    rect.pivot = wanted.pivot;
    rect.anchoredPosition = wanted.anchoredPosition;
    rect.sizeDelta = wanted.sizeDelta;
    rect.localScale = wanted.localScale;
    rect.localRotation = 0;
    return true;
}

}  // namespace engine::ui
