/*
 * Counts actions in one process-wide counter and asks the interstitial to show at each multiple of
 * seven, or at once with the count restarted.
 */
#include "app/ads/ShowAdsEveryXActions.h"

#include <string>

#include "app/ads/AdInterstitial.h"
#include "engine/core/Engine.h"

std::int32_t ShowAdsEveryXActions::_actionsCounter = 0;

void ShowAdsEveryXActions::RegisterAction(engine::Engine& engine) {
    ++_actionsCounter;
    engine.GetLog().Info("===AdsKVX2=== Counter " + std::to_string(_actionsCounter));
    // Counts 7, 14 and 21 call ShowAds; the counter is not set back here.
    if (_actionsCounter % NumActionsToTriggerAds == 0) ShowAds(engine);
}

void ShowAdsEveryXActions::TryShowAdsAndResetCounter(engine::Engine& engine) {
    _actionsCounter = 0;
    ShowAds(engine);
}

void ShowAdsEveryXActions::ShowAds(engine::Engine& engine) {
    engine.GetLog().Info("===AdsKVX2=== Try Show Interstitial Ad");
    if (AdInterstitial* interstitial = AdInterstitial::Instance()) interstitial->TryShowInterstitial();
}
