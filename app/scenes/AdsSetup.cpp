/*
 * Attaches the ad network and the attribution SDK to the engine where they are missing, then
 * creates one root object per ad controller in the scene. Without a network SetUpAds returns
 * early, so neither attribution nor a controller is set up; a failed attribution start is logged
 * and the controllers still follow. Each controller keeps its built-in ad unit id unless a setting
 * replaces it.
 */
#include "app/scenes/AdsSetup.h"

#include <memory>

#include "app/ads/AdBanner.h"
#include "app/ads/AdInterstitial.h"
#include "app/ads/NativeAdManager.h"
#include "app/ads/RewardedAdsManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Settings.h"
#include "sdk/attribution/Attribution.h"
#include "sdk/mobile_ads/HouseAdNetwork.h"
#include "sdk/mobile_ads/MobileAds.h"

namespace {

// False when ads are turned off (or misconfigured, which is logged).
bool EnsureNetwork(engine::Engine& engine, const engine::Settings& settings) {
    // A network attached by an earlier call is kept, and the setting is not read again.
    if (mobile_ads::MobileAds::Network(engine)) return true;
    std::string network = settings.Get("AdsNetwork", "MODSHELF_ADS_NETWORK", "house");
    if (network == "none") return false;
    if (network != "house") {
        engine.GetLog().Error("MODSHELF_ADS_NETWORK must be \"house\" or \"none\", not \"" + network +
                              "\"; no ads are shown");
        return false;
    }
    // Bad house ad settings or a failed construction become a log line and false, so the app goes
    // on without ads.
    try {
        auto house = mobile_ads::HouseAdSettings::From(settings, engine.GetService<engine::Paths>());
        mobile_ads::MobileAds::SetNetwork(engine, std::make_unique<mobile_ads::HouseAdNetwork>(engine, house));
    } catch (const std::exception& e) {
        engine.GetLog().Error(std::string(e.what()) + "; no ads are shown");
        return false;
    }
    return true;
}

void EnsureAttribution(engine::Engine& engine, const engine::Settings& settings) {
    if (attribution::Attribution::Find(engine)) return;
    attribution::AttributionConfig config;
    config.collectorUrl = settings.Get("AttributionUrl", "MODSHELF_ATTRIBUTION_URL", "");
    try {
        attribution::Attribution::Start(engine, config);
    } catch (const std::exception& e) {
        engine.GetLog().Error(std::string("attribution not started: ") + e.what());
    }
}

}  // namespace

void SetUpAds(engine::Scene& scene) {
    engine::Engine& engine = scene.GetEngine();
    const engine::Settings& settings = engine.GetService<engine::Settings>();
    if (!EnsureNetwork(engine, settings)) return;
    EnsureAttribution(engine, settings);

    // The banner requests its ad in its creation step, so its id goes in before it is shown.
    engine::Object& bannerObject = scene.CreateRoot("AdBanner");
    // While the object is inactive, adding the component does not run that step; SetActive(true)
    // below does, with the ID in place.
    bannerObject.SetActive(false);
    auto& banner = bannerObject.AddComponent<AdBanner>();
    banner.ID = settings.Get("BannerAdUnitId", "", banner.ID);
    bannerObject.SetActive(true);
    auto& interstitial = scene.CreateRoot("AdInterstitial").AddComponent<AdInterstitial>();
    interstitial.adUnitId = settings.Get("InterstitialAdUnitId", "", interstitial.adUnitId);
    // The interstitial gets a pointer to the banner component, so the banner has to be created
    // first.
    interstitial.SetBanner(&banner);
    auto& rewarded = scene.CreateRoot("RewardedAdsManager").AddComponent<RewardedAdsManager>();
    rewarded.adUnitId = settings.Get("RewardedAdUnitId", "", rewarded.adUnitId);
    auto& native = scene.CreateRoot("NativeAdManager").AddComponent<NativeAdManager>();
    native.ID = settings.Get("NativeAdUnitId", "", native.ID);
}
