#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/Alignment.h"
#include "engine/ui/Text.h"

// Gives the label on its object a fixed alignment when the scene starts, whatever the
// language, so that link texts do not follow the reading direction.
class LinksLocalizationsAlign : public engine::Behaviour {
public:
    engine::ui::Alignment desireAlign = engine::ui::Alignment::UpperLeft;

    // Finds the label on this object (adding one when there is none), then aligns it.
    void Start() override;
    // Throws std::out_of_range when desireAlign holds no alignment.
    void AdjustTextAlign();

private:
    engine::Weak<engine::ui::Text> _toFixText;
};
