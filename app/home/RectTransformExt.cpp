/*
 * Counts how many of a rect's corners fall inside the view; the two visibility tests compare that
 * count with none and with four, and skip the projection for an inactive object.
 */
#include "app/home/RectTransformExt.h"

#include "engine/core/Object.h"
#include "engine/ui/Camera.h"
#include "engine/ui/UiSystem.h"

int RectTransformExt::CntScreenCorners(const engine::Object& rect, const engine::ui::Camera* camera) {
    float width, height;
    if (camera) {
        width = static_cast<float>(camera->PixelWidth());
        height = static_cast<float>(camera->PixelHeight());
    } else {
        auto& ui = engine::ui::UiSystem::Of(rect.GetEngine());
        width = static_cast<float>(ui.ScreenWidth());
        height = static_cast<float>(ui.ScreenHeight());
    }
    int count = 0;
    for (engine::Vec2 corner : rect.Rect().WorldCorners()) {
        engine::Vec2 p = camera ? camera->WorldToScreenPoint(corner) : corner;
        // The far edges are outside: a rect filling a 1920 by 1080 screen exactly has corners at x
        // = 1920 and y = 1080, so only its (0, 0) corner counts.
        if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) ++count;
    }
    return count;
}

bool RectTransformExt::IsAnyCrnrVisible(const engine::Object& rect, const engine::ui::Camera* camera) {
    return rect.ActiveInHierarchy() && CntScreenCorners(rect, camera) > 0;
}

bool RectTransformExt::IsAllCrnrsVisible(const engine::Object& rect, const engine::ui::Camera* camera) {
    return rect.ActiveInHierarchy() && CntScreenCorners(rect, camera) == 4;
}
