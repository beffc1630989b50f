/*
 * Forwards the engine's component steps to the OnUi* steps, noting the structure change before a
 * control's enable step and after its disable step.
 */
#include "engine/ui/UiComponent.h"

#include "engine/ui/UiSystem.h"

namespace engine::ui {

UiSystem& UiComponent::Ui() const { return UiSystem::Of(GetEngine()); }

void UiComponent::OnCreate() { OnUiCreate(); }

void UiComponent::OnEnable() {
    Ui().NoteStructureChanged(GetObject());
    OnUiEnable();
}

void UiComponent::OnDisable() {
    OnUiDisable();
    Ui().NoteStructureChanged(GetObject());
}

void UiComponent::OnDestroy() { OnUiDestroy(); }

}  // namespace engine::ui
