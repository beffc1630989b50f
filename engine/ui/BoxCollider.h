#pragma once

#include "engine/ui/PointerHandlers.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

// A hit volume with nothing drawn: the pointer lands on the object's rect, grown by `margin`
// on every side (a negative margin shrinks it).
class BoxCollider final : public UiComponent, public RaycastTarget {
public:
    float margin = 0;

    bool IsRaycastTarget() const override { return true; }
    bool HitTest(Vec2 localPoint, const Rect& localRect) const override {
        Rect r{localRect.x - margin, localRect.y - margin, localRect.width + 2 * margin, localRect.height + 2 * margin};
        return r.Contains(localPoint);
    }
};

}  // namespace engine::ui
