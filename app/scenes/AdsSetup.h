#pragma once

namespace engine {
class Scene;
}

// Puts the ad controllers into `scene` on root objects that survive scene changes: the banner
// (which initialises the ads SDK at once), the interstitial, the rewarded ads and the native ad
// queue, which begin loading when the scene starts. First, if the engine has none yet, it
// attaches the ad network named by MODSHELF_ADS_NETWORK ("AdsNetwork": "house", the default,
// or "none", which puts no controller in) and starts the attribution SDK with the collector of
// MODSHELF_ATTRIBUTION_URL ("AttributionUrl"). Ad unit ids come from the settings
// "BannerAdUnitId", "InterstitialAdUnitId", "RewardedAdUnitId" and "NativeAdUnitId" where set.
// A scene loaded later that calls it again gets duplicates, which step aside by themselves.
void SetUpAds(engine::Scene& scene);
