#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine::ui {
class Text;
}

// One paragraph of the guides screen, on the paragraph template.
class GuideParagraph : public engine::Behaviour {
public:
    engine::Weak<engine::ui::Text> mainText;

    // Throws std::runtime_error when mainText is not set.
    void SetText(std::string text);
};
