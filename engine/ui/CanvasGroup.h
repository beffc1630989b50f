#pragma once

#include "engine/ui/UiComponent.h"

namespace engine::ui {

// Settings for a whole subtree: an alpha that multiplies the colours drawn in it, whether its
// buttons can be used, and whether the pointer can land in it at all.
class CanvasGroup final : public UiComponent {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

}  // namespace engine::ui
