#pragma once

#include <memory>
#include <string>

#include "sdk/mobile_ads/AdEvent.h"
#include "sdk/mobile_ads/AdObject.h"

namespace mobile_ads {

// Loads native ads for an ad unit. Each LoadAd brings one ad (OnNativeAdLoaded) or one failure.
// The network keeps the loader alive while it loads, so its owner may let go of it at once.
class AdLoader final : public AdObject {
public:
    static std::shared_ptr<AdLoader> CreateForNativeAds(engine::Engine& engine, std::string adUnitId);

    void LoadAd(const AdRequest& request);

    AdEvent<NativeAdEventArgs> OnNativeAdLoaded;
    AdEvent<AdFailedToLoadEventArgs> OnAdFailedToLoad;

private:
    AdLoader(engine::Engine& engine, std::string adUnitId);
    void OnLoaded(const Creative& creative) override;
    void OnFailedToLoad(const AdFailedToLoadEventArgs& args) override;
};

}  // namespace mobile_ads
