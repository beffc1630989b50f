#pragma once

#include <string>

#include "engine/core/Behaviour.h"

// The settings tab: its two policy links and its close button, each bound to a button of the
// tab in the scene. An address the platform refuses or cannot open goes to the log.
class ConfigurationTab : public engine::Behaviour {
public:
    std::string privacyPolicyLink;
    std::string termsConditionsLink;

    void TermsUseButton();
    void PrivacyPolicyButton();
    // Hides the tab's own object.
    void Close();
};
