/*
 * Drives the banner controller and the fitters that listen to it against the scripted ad network,
 * with no real ads or waiting. A test has the network answer a load or reports a refresh on the
 * view itself, then steps a frame, because answers reach the controller only at the next one. It
 * then compares three views of the same state: what the controller claims, how often the network
 * was called, and how often OnBannerShow fired.
 */
#include <gtest/gtest.h>

#include "app/ads/AdBanner.h"
#include "app/ads/ScreenBannerFitter.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/BannerView.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using mobile_ads::AdFormat;
using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

class AdBannerTest : public ::testing::Test {
protected:
    // Declaration order matters: `engine` refers into `t` and `ads` is built from `engine`, so `t`
    // must be initialised first and is destroyed last.
    TestRuntime t{NoGraphics()};
    engine::Engine& engine = t.Engine();
    ScriptedAds ads{engine};
    AdBanner* banner = nullptr;
    int shows = 0;

    void SetUp() override {
        banner = &ads.AddBanner();
        // Attached before any load is answered, so `shows` also counts the event of the first
        // load.
        banner->OnBannerShow.AddListener([this] { ++shows; });
    }
    void Load() {
        // Answers the oldest waiting load; without the frame after it the controller would not
        // have heard yet.
        ads.network.Fill(AdFormat::Banner);
        ads.Frames(1);
    }
    ScreenBannerFitter& AddFitter(const std::string& name) {
        engine::Object& screen = engine.CreateObject(name);
        screen.Rect().anchorMax = {1, 1};
        return screen.AddComponent<ScreenBannerFitter>();
    }
    static float Bottom(ScreenBannerFitter& fitter) { return fitter.GetObject().Rect().OffsetMin().y; }
};

TEST_F(AdBannerTest, CreationInitialisesTheSdkAndRequestsABottomBannerAtOnce) {
    EXPECT_TRUE(ads.network.Initialized());
    ASSERT_NE(banner->BannerView(), nullptr);
    // No frame has run so far, so the request must come from the creation step itself.
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Banner), 1u);
    EXPECT_EQ(banner->BannerView()->Position(), mobile_ads::AdPosition::Bottom);
    EXPECT_EQ(banner->BannerView()->Size().width, 720);
    EXPECT_FALSE(banner->IsBannerShown());
}

TEST_F(AdBannerTest, AFitterLeavesTheBottomAloneUntilTheBannerLoadsThenRaisesIt) {
    auto& fitter = AddFitter("Screen");
    // Lets the fitter start while the load is still unanswered; the zero below is thus its own
    // doing.
    ads.Frames(1);
    EXPECT_EQ(Bottom(fitter), 0);
    Load();
    EXPECT_TRUE(t.capture->Contains("== Ad banner loaded! IsShown: False"));
    EXPECT_TRUE(banner->IsBannerShown());
    // The banner's own height: an adaptive banner 720 pixels wide is 90 high.
    EXPECT_EQ(banner->BannerView()->GetHeightInPixels(), 90);
    EXPECT_EQ(Bottom(fitter), 90);
    EXPECT_EQ(fitter.GetObject().Rect().OffsetMax().y, 0);
    EXPECT_EQ(fitter.GetObject().Rect().anchorMax.x, 1) << "the upper-right anchor stays the scene's";
}

TEST_F(AdBannerTest, HideAndTryShowChangeTheBannerOnlyWhenTheyHaveTo) {
    // Before its load the view is hidden and shown all the same, but not taken for shown.
    banner->Hide();
    EXPECT_EQ(ads.network.HideCalls(), 1u);
    banner->TryShow();
    EXPECT_EQ(ads.network.ShowBannerCalls(), 1u);
    EXPECT_FALSE(banner->IsBannerShown()) << "nothing is on screen before the load";
    EXPECT_EQ(shows, 0);

    Load();
    EXPECT_EQ(shows, 1);
    banner->Hide();
    banner->Hide();
    // One call came from the Hide before the load and one from the first Hide after it; the
    // repeated Hide adds none.
    EXPECT_EQ(ads.network.HideCalls(), 2u);
    EXPECT_FALSE(banner->IsBannerShown());
    banner->TryShow();
    banner->TryShow();
    // The load raised the event once and the first TryShow once more; the second TryShow finds the
    // banner shown.
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(ads.network.ShowBannerCalls(), 2u);
    EXPECT_TRUE(banner->IsBannerShown());
}

TEST_F(AdBannerTest, ARefreshWhileHiddenLeavesItHiddenAndTheNextShowBringsItBack) {
    Load();
    banner->Hide();
    banner->BannerView()->ReportLoaded({});  // the network's refresh of the same view
    ads.Frames(1);
    EXPECT_TRUE(t.capture->Contains("== Ad banner loaded! IsShown: False"));
    EXPECT_FALSE(banner->IsBannerShown());
    EXPECT_TRUE(banner->BannerView()->IsHidden());
    EXPECT_EQ(shows, 1);
    // The interstitial closes: the banner is back and the layout raised again.
    banner->TryShow();
    EXPECT_EQ(shows, 2);
    // The load showed the banner without a network call, so this TryShow is the only one counted.
    EXPECT_EQ(ads.network.ShowBannerCalls(), 1u);
    EXPECT_TRUE(banner->IsBannerShown());
    EXPECT_FALSE(banner->BannerView()->IsHidden());
    // A refresh while shown replaces the creative in place: nothing is raised again.
    banner->BannerView()->ReportLoaded({});
    ads.Frames(1);
    EXPECT_EQ(shows, 2);
    EXPECT_TRUE(banner->IsBannerShown());
}

TEST_F(AdBannerTest, AFailedLoadMakesANewViewThreeSecondsLaterAndLogsNothing) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto* failed = banner->BannerView();
        // Emptied on each pass, so that the check for no entries covers only this failure and its
        // retry.
        t.capture->Clear();
        ads.network.Fail(AdFormat::Banner);
        ads.Frames(1);
        double failedAt = engine.Time();
        // 30 frames of 0.1 s make 3.0 s, just enough for the retry to start on the last one.
        ads.Frames(30);
        auto loads = ads.network.Loads(AdFormat::Banner);
        // The first pass ends with 2 loads, the second with 3: each failure brings exactly one new
        // request, and the second pass fails the first one's retry.
        ASSERT_EQ(loads.size(), static_cast<size_t>(attempt + 1));
        EXPECT_NEAR(loads.back().startedAt - failedAt, 3.0, 1e-9);
        EXPECT_NE(banner->BannerView(), failed);
        EXPECT_TRUE(t.capture->Entries().empty());
    }
    EXPECT_EQ(ads.network.ReleaseCount(), 2u) << "each failed view is destroyed before it is replaced";
}

TEST_F(AdBannerTest, ADestroyedFitterHearsNoMoreAndTheOthersStillDo) {
    auto& kept = AddFitter("Kept");
    auto& gone = AddFitter("Gone");
    // Both fitters must have started listening before the count is taken.
    ads.Frames(1);
    engine::Object& goneObject = gone.GetObject();
    size_t listeners = banner->OnBannerShow.ListenerCount();
    engine.Destroy(goneObject);
    // Checked with no frame in between: the listener has to go within Destroy. Comparing with the
    // earlier count leaves the fixture's own listener out of it.
    EXPECT_EQ(banner->OnBannerShow.ListenerCount(), listeners - 1);
    Load();
    EXPECT_EQ(Bottom(kept), 90);
}

}  // namespace
