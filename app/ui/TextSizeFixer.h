#pragma once

#include <vector>

#include "app/ui/LanguageSizes.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/Text.h"

// Gives the label on its object the auto-size font range its table holds for the device's
// language, once when the scene starts. A language without a row keeps the scene's range.
class TextSizeFixer : public engine::Behaviour {
public:
    std::vector<LanguageSizes> languageSizesPP;
    // The label on this object; found (or added) when the object is created.
    engine::Weak<engine::ui::Text> toFixTexttRef;

    void OnCreate() override;
    void Start() override;

    // Applies every row whose language equals the device language exactly, in table order, so
    // the last of several rows for one language wins. The auto-size switch is left alone.
    // Throws std::invalid_argument for a matching row whose sizes are not positive numbers.
    void SetTextSizeFix();
};
