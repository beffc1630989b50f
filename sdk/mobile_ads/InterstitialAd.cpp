/*
 * Creates interstitials under shared ownership and leaves all but the format to FullScreenAd.
 */
#include "sdk/mobile_ads/InterstitialAd.h"

namespace mobile_ads {

std::shared_ptr<InterstitialAd> InterstitialAd::Create(engine::Engine& engine, std::string adUnitId) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<InterstitialAd>(new InterstitialAd(engine, std::move(adUnitId)));
}

InterstitialAd::InterstitialAd(engine::Engine& engine, std::string adUnitId)
    : FullScreenAd(engine, AdFormat::Interstitial, std::move(adUnitId)) {}

}  // namespace mobile_ads
