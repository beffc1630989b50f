/*
 * Hands a load request to AdObject and turns the answer, once the dispatcher delivers it, into one
 * of the two events.
 */
#include "sdk/mobile_ads/AdLoader.h"

#include "sdk/mobile_ads/NativeAd.h"

namespace mobile_ads {

std::shared_ptr<AdLoader> AdLoader::CreateForNativeAds(engine::Engine& engine, std::string adUnitId) {
    return std::shared_ptr<AdLoader>(new AdLoader(engine, std::move(adUnitId)));
}

AdLoader::AdLoader(engine::Engine& engine, std::string adUnitId)
    : AdObject(engine, AdFormat::Native, std::move(adUnitId)) {}

void AdLoader::LoadAd(const AdRequest& request) { StartLoad(request); }

void AdLoader::OnLoaded(const Creative& creative) {
    // Each answer gets its own NativeAd, carrying the loader's ad unit id.
    OnNativeAdLoaded.Invoke(*this, NativeAdEventArgs{NativeAd::Create(GetEngine(), AdUnitId(), creative)});
}

void AdLoader::OnFailedToLoad(const AdFailedToLoadEventArgs& args) { OnAdFailedToLoad.Invoke(*this, args); }

}  // namespace mobile_ads
