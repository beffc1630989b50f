/*
 * Showing a controller registers it and marks its object's layout dirty; hiding it marks the
 * layout again while the object lives.
 */
#include "engine/ui/LayoutController.h"

#include "engine/core/Object.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

void LayoutController::SetDirty() {
    if (IsAlive() && GetObject().IsAlive()) Ui().MarkDirty(*this);
}

void LayoutController::OnUiEnable() {
    _active = true;
    // Called to record the current settings; the result is not needed.
    SettingsChanged();
    Ui().AddController(*this);
    Ui().MarkLayoutDirty(GetObject());
}

void LayoutController::OnUiDisable() {
    _active = false;
    if (GetObject().IsAlive()) Ui().MarkLayoutDirty(GetObject());
}

}  // namespace engine::ui
