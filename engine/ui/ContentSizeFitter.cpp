/*
 * Resizes an object to the minimum or preferred size its content reports, one axis at a time, and
 * tells the UI system once if either axis changed.
 */
#include "engine/ui/ContentSizeFitter.h"

#include "engine/core/Object.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

bool ContentSizeFitter::SettingsChanged() {
    bool changed = horizontalFit != _horizontal || verticalFit != _vertical;
    _horizontal = horizontalFit;
    _vertical = verticalFit;
    return changed;
}

void ContentSizeFitter::Run() {
    Object& object = GetObject();
    RectTransform& rect = object.Rect();
    bool changed = false;
    // Width first: the height of wrapped text depends on it.
    for (int axis = 0; axis < 2; ++axis) {
        FitMode mode = axis == 0 ? horizontalFit : verticalFit;
        if (mode == FitMode::Unconstrained) continue;
        float wanted = mode == FitMode::MinSize ? layout::MinSize(object, axis) : layout::PreferredSize(object, axis);
        float current = geometry::Extent(rect.LocalRect(), axis);
        if (current == wanted) continue;
        // The difference is added because stretched anchors contribute to the extent too: at
        // extent 180 with sizeDelta -20, a wanted 200 gives sizeDelta 0.
        geometry::SetAxis(rect.sizeDelta, axis, geometry::Axis(rect.sizeDelta, axis) + wanted - current);
        changed = true;
    }
    if (changed) Ui().NoteSizeChanged(object, this);
}

}  // namespace engine::ui
