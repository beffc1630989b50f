#pragma once

#include "engine/ui/UiComponent.h"

namespace engine::ui {

// Clips the drawing and the hit tests of its object's children to its rect. A scroll view
// clips its viewport this way by itself.
class RectMask final : public UiComponent {
protected:
    void OnUiEnable() override;
    void OnUiDisable() override;
};

}  // namespace engine::ui
