#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ads/AdBanner.h"
#include "app/ads/AdInterstitial.h"
#include "app/ads/NativeAdManager.h"
#include "app/ads/RewardedAdsManager.h"
#include "app/ads/ShowAdsEveryXActions.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/attribution/Attribution.h"
#include "sdk/mobile_ads/MobileAds.h"
#include "sdk/mobile_ads/ScriptedAdNetwork.h"

namespace modshelf::test {

// The ad controllers over the scripted ad network, for tests of the ads and of the screens that
// use them. The network answers only when told (network.Fill / Fail / EarnReward / Close ...),
// and its answers reach the controllers at the next frame. Paid events are kept by the
// attribution SDK in the data folder's outbox; no collector is set, so nothing is sent.
//
// A rewarded ad closed without a reward, as a screen's test would drive it:
//     ScriptedAds ads(engine);
//     ads.AddRewardedManager(); ads.Frames(1); ads.network.Fill(mobile_ads::AdFormat::Rewarded); ads.Frames(1);
//     ... the screen calls ShowRewardedAd(earned, closed) ...
//     ads.network.Close(); ads.Frames(1);   // `closed` runs, `earned` never did
struct ScriptedAds {
    engine::Engine& engine;
    mobile_ads::ScriptedAdNetwork& network;

    explicit ScriptedAds(engine::Engine& e)
        : engine(e), network(mobile_ads::MobileAds::SetNetwork(e, std::make_unique<mobile_ads::ScriptedAdNetwork>(e))) {
        ShowAdsEveryXActions::ResetForTests();
        if (!attribution::Attribution::Find(engine)) attribution::Attribution::Start(engine, {});
    }

    // Each on a root object of its own, named as in the app; set up at the next frame (the
    // banner at once, in its creation step).
    AdBanner& AddBanner(const std::string& name = "AdBanner") {
        return engine.CreateObject(name).AddComponent<AdBanner>();
    }
    AdInterstitial& AddInterstitial(AdBanner* banner, const std::string& name = "AdInterstitial") {
        auto& interstitial = engine.CreateObject(name).AddComponent<AdInterstitial>();
        interstitial.SetBanner(banner);
        return interstitial;
    }
    RewardedAdsManager& AddRewardedManager(const std::string& name = "RewardedAds") {
        return engine.CreateObject(name).AddComponent<RewardedAdsManager>();
    }
    NativeAdManager& AddNativeManager(const std::string& name = "NativeAds") {
        return engine.CreateObject(name).AddComponent<NativeAdManager>();
    }

    // Frames of exactly 0.1 s of game time, so that waits of 3.0, 3.2 and 5.0 s end on a frame.
    void Frames(int count) { engine.StepFrames(count, 0.1); }

    // The ad-revenue records tracked so far.
    std::vector<attribution::AdRevenue> Revenues() {
        auto& outbox = attribution::Attribution::Find(engine)->Outbox();
        std::vector<attribution::AdRevenue> records;
        for (auto& id : outbox.Ids()) records.push_back(outbox.Read(id));
        return records;
    }
};

}  // namespace modshelf::test
