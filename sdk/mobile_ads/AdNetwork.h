#pragma once

#include <functional>
#include <memory>

#include "sdk/mobile_ads/AdTypes.h"

namespace engine {
class Object;
}

namespace mobile_ads {

class AdObject;
class BannerView;
class FullScreenAd;
class NativeAd;

// Where ads come from. The SDK's ad objects call these on the main thread; the network answers
// through the ads' Report... members (which pass the events to a later frame), so it may answer
// at once or later, as it likes.
class AdNetwork {
public:
    virtual ~AdNetwork() = default;

    // Calls `done` when the network is ready.
    virtual void Initialize(std::function<void(const InitializationStatus&)> done) = 0;
    // A banner view, an interstitial, a rewarded ad or a native ad loader asks for one ad.
    virtual void Load(std::shared_ptr<AdObject> ad, const AdRequest& request) = 0;
    // A loaded interstitial or rewarded ad goes on screen.
    virtual void Show(std::shared_ptr<FullScreenAd> ad) = 0;
    // A banner view is hidden or shown again; a loaded banner that is not hidden is on screen.
    virtual void SetBannerHidden(BannerView& banner, bool hidden) = 0;
    // A native ad's icon is drawn by `iconView`, which now stands for the ad (taps, impressions).
    virtual void RegisterIconView(NativeAd& ad, engine::Object& iconView) = 0;
    // The ad was destroyed by its owner: drop its pending load and take it off screen unless it
    // is a full-screen ad being shown.
    virtual void Release(AdObject& ad) = 0;
    // The system's back action (Android's back key). True when a full-screen ad of the network
    // is up and so takes it: closed where the ad allows it, kept where it does not. False lets
    // the app have it.
    virtual bool OnBackPressed() { return false; }
};

}  // namespace mobile_ads
