/*
 * Keeps one interstitial requested or loaded and trades places with the banner while it is up.
 * Start claims the class-wide instance and requests the first ad; a failed load leads to a new
 * request after a pause. TryShowInterstitial hides the banner and shows the ad, and the close or
 * failed-show event then brings the banner back and requests the next ad. The state records the
 * latest event for outside readers; whether an ad can be shown is asked of the ad itself.
 */
#include "app/ads/AdInterstitial.h"

#include "app/ads/ControllerInstance.h"
#include "app/ads/AdBanner.h"
#include "app/ads/PaidEventsTracker.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/InterstitialAd.h"

engine::Weak<AdInterstitial> AdInterstitial::_instance;

AdInterstitial* AdInterstitial::Instance() { return _instance.Get(); }

void AdInterstitial::SetBanner(AdBanner* banner) { _banner = banner; }

void AdInterstitial::Start() {
    // A second controller has already been handed to Destroy at this point, so it must leave
    // before it requests an ad.
    if (!ClaimControllerInstance(*this, _instance)) return;
    RequestAndLoadInterstitialAd();
}

void AdInterstitial::RequestAndLoadInterstitialAd() {
    // The old ad is destroyed while the pointer still reaches it. On the first request there is
    // none.
    if (interstitial) interstitial->Destroy();
    interstitial = mobile_ads::InterstitialAd::Create(GetEngine(), adUnitId);
    // Handlers go on before LoadAd, so that no result can arrive unheard. They belong to this ad
    // object, hence the full set is attached again on each request.
    interstitial->OnAdLoaded.Add(*this, [this](auto& sender, auto& args) { HandleAdLoaded(sender, args); });
    interstitial->OnAdFailedToLoad.Add(*this, [this](auto& sender, auto& args) { HandleAdFailedToLoad(sender, args); });
    interstitial->OnAdOpening.Add(*this, [this](auto& sender, auto& args) { HandleAdOpening(sender, args); });
    interstitial->OnAdClosed.Add(*this, [this](auto& sender, auto& args) { HandleAdClosed(sender, args); });
    interstitial->OnPaidEvent.Add(&PaidEventsTracker::HandlePaidEvent);
    // Without this the banner would stay hidden for good after a show that fails.
    interstitial->OnAdFailedToShow.Add(*this, [this](auto& sender, auto& args) { HandleAdFailedToShow(sender, args); });
    interstitial->LoadAd(mobile_ads::AdRequest::Default());
}

void AdInterstitial::HandleAdLoaded(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Warning("=HandleAdLoaded event received");
    _state = InterstitialState::Loaded;
}

void AdInterstitial::HandleAdFailedToLoad(mobile_ads::AdObject&, const mobile_ads::AdFailedToLoadEventArgs& args) {
    GetLog().Warning("=HandleFailedToReceiveAd event received with message: " + args.ErrorText());
    _state = InterstitialState::Failed;
    // The pause keeps a load that fails at once from turning into a tight loop. There is no limit
    // on the number of retries.
    StartRoutine(WaitAndRequest());
}

void AdInterstitial::HandleAdOpening(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Warning("HandleAdOpening event received");
    _state = InterstitialState::Opened;
}

void AdInterstitial::HandleAdClosed(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Warning("HandleAdClosed event received");
    _state = InterstitialState::Closed;
    if (AdBanner* banner = Banner()) banner->TryShow();
    RequestAndLoadInterstitialAd();
}

void AdInterstitial::HandleAdFailedToShow(mobile_ads::AdObject&, const mobile_ads::AdErrorEventArgs& args) {
    GetLog().Warning("=HandleAdFailedToShow event received with message: " + args.adError.message);
    _state = InterstitialState::Failed;
    if (AdBanner* banner = Banner()) banner->TryShow();
    // Requested without the pause, unlike after a failed load: if the new load fails too, that
    // handler supplies the wait.
    RequestAndLoadInterstitialAd();
}

engine::Routine AdInterstitial::WaitAndRequest() {
    co_await engine::WaitSeconds{3.0};
    RequestAndLoadInterstitialAd();
}

void AdInterstitial::TryShowInterstitial() {
    if (!interstitial) {
        GetLog().Warning("=interstitial is null");
        return;
    }
    if (!interstitial->IsLoaded()) {
        GetLog().Info("=Interstitial is not loaded");
        return;
    }
    // Hidden only after both checks have passed. Hiding earlier would leave the banner down when
    // nothing is shown, as no close event would follow to restore it.
    if (AdBanner* banner = Banner()) banner->Hide();
    interstitial->Show();
}

AdBanner* AdInterstitial::Banner() {
    if (AdBanner* banner = _banner.Get()) return banner;
    // The flag makes this one warning per controller, even if a banner is set later and then goes
    // away.
    if (!_warnedNoBanner) GetLog().Warning("=banner is not set; the banner is left as it is", &GetObject());
    _warnedNoBanner = true;
    return nullptr;
}
