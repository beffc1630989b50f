#pragma once

#include <memory>
#include <string>

#include "app/ads/InterstitialState.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

class AdBanner;

namespace mobile_ads {
class AdObject;
class InterstitialAd;
struct AdErrorEventArgs;
struct AdFailedToLoadEventArgs;
struct EventArgs;
}  // namespace mobile_ads

// The app-wide controller of interstitial ads: keeps one loaded from the moment its scene
// starts, shows it on request with the banner hidden, and loads the next one after each close.
class AdInterstitial : public engine::Behaviour {
public:
    // Ad unit id of the interstitial; a setting of the scene object.
    std::string adUnitId = "ca-app-pub-3940256099942544/1033173712";

    static AdInterstitial* Instance();
    InterstitialState State() const { return _state; }
    mobile_ads::InterstitialAd* Interstitial() const { return interstitial.get(); }

    // The banner controller to hide and re-show; a setting of the scene object.
    void SetBanner(AdBanner* banner);

    // Shows the loaded interstitial, hiding the banner first; if nothing is loaded it only logs.
    void TryShowInterstitial();

    void Start() override;

private:
    void RequestAndLoadInterstitialAd();
    engine::Routine WaitAndRequest();
    void HandleAdLoaded(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleAdFailedToLoad(mobile_ads::AdObject& sender, const mobile_ads::AdFailedToLoadEventArgs& args);
    void HandleAdOpening(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleAdClosed(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleAdFailedToShow(mobile_ads::AdObject& sender, const mobile_ads::AdErrorEventArgs& args);
    // The banner, or null after one warning that it is missing.
    AdBanner* Banner();

    static engine::Weak<AdInterstitial> _instance;
    InterstitialState _state = InterstitialState::Failed;
    engine::Weak<AdBanner> _banner;
    bool _warnedNoBanner = false;
    std::shared_ptr<mobile_ads::InterstitialAd> interstitial;
};
