#pragma once

#include "engine/ui/LayoutController.h"

namespace engine::ui {

enum class FitMode { Unconstrained, MinSize, PreferredSize };

// Sizes its own object to its content on the axes asked for: the preferred (or minimum) size
// of its layout group, or of its text or image when it has no group.
class ContentSizeFitter final : public LayoutController {
public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

protected:
    int OrderOnObject() const override { return 0; }
    void Run() override;
    bool SettingsChanged() override;

private:
    FitMode _horizontal = FitMode::Unconstrained;
    FitMode _vertical = FitMode::Unconstrained;
};

}  // namespace engine::ui
