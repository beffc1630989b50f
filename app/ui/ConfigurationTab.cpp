/*
 * Both button handlers read their link at the moment of the press, so an address changed while the
 * tab is shown counts from the next press.
 */
#include "app/ui/ConfigurationTab.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/platform/OpenUrl.h"

void ConfigurationTab::TermsUseButton() {
    engine::RunGuarded(GetLog(), &GetObject(), [this] { engine::OpenUrl(GetEngine(), termsConditionsLink); });
}

void ConfigurationTab::PrivacyPolicyButton() {
    engine::RunGuarded(GetLog(), &GetObject(), [this] { engine::OpenUrl(GetEngine(), privacyPolicyLink); });
}

void ConfigurationTab::Close() { GetObject().SetActive(false); }
