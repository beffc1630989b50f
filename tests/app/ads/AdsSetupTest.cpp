/*
 * Runs the app's ad set-up inside whole scenes, on an engine without graphics, and checks what it
 * leaves behind. Settings go in before a scene is loaded; then game time runs so that the network
 * can answer, and the controllers are read through their Instance() calls. One test loads a second
 * scene that calls the set-up again and expects the first controllers to remain. The other picks
 * the network by setting and expects no controllers.
 */
#include <gtest/gtest.h>

#include "app/ads/AdBanner.h"
#include "app/ads/AdInterstitial.h"
#include "app/ads/NativeAdManager.h"
#include "app/ads/RewardedAdsManager.h"
#include "app/scenes/AdsSetup.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "sdk/attribution/Attribution.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/HouseAdNetwork.h"
#include "sdk/mobile_ads/MobileAds.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::NoGraphics;
using modshelf::test::TestRuntime;

namespace {

class AdsSetupTest : public ::testing::Test {
protected:
    TestRuntime t{NoGraphics()};
    // Bound to the runtime above, so t must stay declared first: members are built in declaration
    // order.
    engine::Engine& engine = t.Engine();

    void SetUp() override {
        t.folders.WriteInstallFile("Resources/ads/creatives.json", R"([{"id": "one", "headline": "House ad"}])");
        engine.AddScene(1, "First", [](engine::Scene& scene) {
            scene.CreateRoot("SceneUi");
            SetUpAds(scene);
        });
        engine.AddScene(2, "Second", [](engine::Scene& scene) { SetUpAds(scene); });
    }
};

TEST_F(AdsSetupTest, TheHouseNetworkServesControllersThatOutliveTheirScene) {
    t.runtime->GetSettings().Set("BannerAdUnitId", "banner-unit");
    t.runtime->GetSettings().Set("AttributionUrl", "http://127.0.0.1:9/collector/events");
    engine.LoadScene(1);
    engine.RunFor(1.0, 0.1);
    ASSERT_NE(dynamic_cast<mobile_ads::HouseAdNetwork*>(mobile_ads::MobileAds::Network(engine)), nullptr);
    ASSERT_NE(attribution::Attribution::Find(engine), nullptr);
    EXPECT_EQ(attribution::Attribution::Find(engine)->Config().collectorUrl, "http://127.0.0.1:9/collector/events");
    AdBanner* banner = AdBanner::Instance();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->BannerView()->AdUnitId(), "banner-unit") << "the id is in before the first request";
    EXPECT_TRUE(banner->IsBannerShown());
    AdInterstitial* interstitial = AdInterstitial::Instance();
    RewardedAdsManager* rewarded = RewardedAdsManager::Instance();
    NativeAdManager* native = NativeAdManager::Instance();
    ASSERT_TRUE(interstitial && rewarded && native);
    EXPECT_EQ(interstitial->State(), InterstitialState::Loaded);
    EXPECT_TRUE(rewarded->IsAdLoaded());
    EXPECT_EQ(native->ReadyCount(), 11u);

    engine.LoadScene(2);
    engine.RunFor(0.2, 0.1);
    // The first scene's own object is gone, so the equal pointers below belong to controllers that
    // really crossed a scene change.
    EXPECT_EQ(engine.Find("SceneUi"), nullptr);
    EXPECT_EQ(AdBanner::Instance(), banner);
    EXPECT_EQ(AdInterstitial::Instance(), interstitial);
    EXPECT_EQ(RewardedAdsManager::Instance(), rewarded);
    EXPECT_EQ(NativeAdManager::Instance(), native);
    // One warning for each of the four controllers: the second scene's set-up adds them again and
    // each duplicate steps aside.
    EXPECT_EQ(t.capture->CountContaining("already been created"), 4u);
}

TEST_F(AdsSetupTest, NoneOrAnUnknownNetworkPutsNoControllerIn) {
    struct {
        const char* value;
        size_t errors;
    } cases[] = {{"none", 0}, {"elsewhere", 1}};
    for (auto& c : cases) {
        // A fresh runtime for each value keeps the setting and the error count of one case out of
        // the next.
        TestRuntime own{NoGraphics()};
        own.runtime->GetSettings().Set("AdsNetwork", c.value);
        own.Engine().AddScene(1, "First", [](engine::Scene& scene) { SetUpAds(scene); });
        own.Engine().LoadScene(1);
        own.Engine().RunFor(0.2, 0.1);
        EXPECT_EQ(AdBanner::Instance(), nullptr) << c.value;
        EXPECT_EQ(NativeAdManager::Instance(), nullptr) << c.value;
        EXPECT_EQ(RewardedAdsManager::Instance(), nullptr) << c.value;
        EXPECT_EQ(mobile_ads::MobileAds::Network(own.Engine()), nullptr);
        // "none" is a valid choice and logs no error; an unknown name also leaves the ads out, but
        // logs one.
        EXPECT_EQ(own.capture->Count(engine::LogLevel::Error), c.errors) << c.value;
    }
}

}  // namespace
