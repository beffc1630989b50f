#include "app/ads/AdBanner.h"

#include "app/ads/ControllerInstance.h"
#include "app/ads/PaidEventsTracker.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/MobileAds.h"

engine::Weak<AdBanner> AdBanner::_instance;

AdBanner* AdBanner::Instance() { return _instance.Get(); }

void AdBanner::OnCreate() {
    if (!ClaimControllerInstance(*this, _instance, "KVX2: InstanceKVX2 of ")) return;
    mobile_ads::MobileAds::Initialize(GetEngine(), [](const mobile_ads::InitializationStatus&) {});
    RequestBanner();
}

void AdBanner::RequestBanner() {
    if (bannerView) bannerView->Destroy();
    auto size =
        mobile_ads::AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(mobile_ads::AdSize::FullWidth);
    bannerView = mobile_ads::BannerView::Create(GetEngine(), ID, size, static_cast<mobile_ads::AdPosition>(ADPosition));
    bannerView->OnAdFailedToLoad.Add(*this, [this](auto& sender, auto& args) { HandleAdFailedToLoad(sender, args); });
    bannerView->OnAdLoaded.Add(*this, [this](auto& sender, auto& args) { HandleAdLoaded(sender, args); });
    bannerView->OnPaidEvent.Add(&PaidEventsTracker::HandlePaidEvent);
    bannerView->LoadAd(mobile_ads::AdRequest::Default());
}

void AdBanner::HandleAdLoaded(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Info(std::string("== Ad banner loaded! IsShown: ") + (_isBannerShown ? "True" : "False"));
    // A banner loaded or refreshed while hidden (an interstitial is up) stays hidden, and is
    // not taken for shown: the interstitial's close shows it. A refresh while shown replaces
    // the creative in place, with nothing to raise.
    if (!bannerView || bannerView->IsHidden() || _isBannerShown) return;
    _isBannerShown = true;
    OnBannerShow.Invoke();
}

void AdBanner::HandleAdFailedToLoad(mobile_ads::AdObject&, const mobile_ads::AdFailedToLoadEventArgs&) {
    StartRoutine(WaitAndRequest());
}

engine::Routine AdBanner::WaitAndRequest() {
    co_await engine::WaitSeconds{3.0};
    RequestBanner();
}

void AdBanner::Hide() {
    // Also before the banner has loaded, so that it does not come up over a full-screen ad.
    if (bannerView) bannerView->Hide();
    _isBannerShown = false;
}

void AdBanner::TryShow() {
    if (!bannerView) return;
    if (bannerView->IsHidden()) bannerView->Show();
    // Not loaded yet: its load shows it and raises OnBannerShow then.
    if (_isBannerShown || !bannerView->IsLoaded()) return;
    _isBannerShown = true;
    OnBannerShow.Invoke();
}
