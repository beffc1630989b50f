/*
 * Keeps its object registered as a clip while the component is enabled.
 */
#include "engine/ui/RectMask.h"

#include "engine/ui/UiSystem.h"

namespace engine::ui {

void RectMask::OnUiEnable() { Ui().AddClip(GetObject()); }

void RectMask::OnUiDisable() { Ui().RemoveClip(GetObject()); }

}  // namespace engine::ui
