/*
 * Exercises the action counter that asks for interstitials and the controller that loads, shows
 * and reloads them. The counter test reads captured log lines alone. The controller tests play the
 * network by hand: they fill or fail a load, try a show, then close or fail it, and check the
 * state, the banner and the number of loads. A frame follows each report, since handlers run there
 * and not inside the scripted call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ads/AdBanner.h"
#include "app/ads/AdInterstitial.h"
#include "app/ads/ShowAdsEveryXActions.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/InterstitialAd.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using mobile_ads::AdFormat;
using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

class AdInterstitialTest : public ::testing::Test {
protected:
    TestRuntime t{NoGraphics()};
    engine::Engine& engine = t.Engine();
    ScriptedAds ads{engine};

    // Keeps the counter's own lines in logged order, so that tests can address them by index
    // whatever else was logged.
    std::vector<std::string> CounterLines() {
        std::vector<std::string> lines;
        for (auto& text : t.capture->Texts(engine::LogLevel::Info))
            if (text.starts_with("===AdsKVX2===")) lines.push_back(text);
        return lines;
    }
    // A banner that has loaded, and an interstitial controller that has set up.
    std::pair<AdBanner*, AdInterstitial*> LoadedBannerAndController() {
        AdBanner& banner = ads.AddBanner();
        AdInterstitial& interstitial = ads.AddInterstitial(&banner);
        ads.Frames(1);
        // Answers the banner alone. The controller's first interstitial load is left waiting, so
        // each test chooses whether it succeeds.
        ads.network.Fill(AdFormat::Banner);
        ads.Frames(1);
        return {&banner, &interstitial};
    }
};

TEST_F(AdInterstitialTest, EverySeventhActionTriesToShowAndAResetStartsTheCountAgain) {
    for (int i = 0; i < 6; ++i) ShowAdsEveryXActions::RegisterAction(engine);
    EXPECT_EQ(CounterLines(), (std::vector<std::string>{"===AdsKVX2=== Counter 1", "===AdsKVX2=== Counter 2",
                                                        "===AdsKVX2=== Counter 3", "===AdsKVX2=== Counter 4",
                                                        "===AdsKVX2=== Counter 5", "===AdsKVX2=== Counter 6"}));
    ShowAdsEveryXActions::RegisterAction(engine);
    auto lines = CounterLines();
    // Seven counts plus one attempt, which is logged after the seventh count.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "===AdsKVX2=== Counter 7");
    EXPECT_EQ(lines[7], "===AdsKVX2=== Try Show Interstitial Ad");
    for (int i = 0; i < 7; ++i) ShowAdsEveryXActions::RegisterAction(engine);
    EXPECT_EQ(CounterLines().back(), "===AdsKVX2=== Try Show Interstitial Ad") << "the 14th action tries again";

    t.capture->Clear();
    // Stops partway through a cycle. Without the reset below, the next action would log Counter 4
    // and the automatic attempt would come after four more actions instead of seven.
    for (int i = 0; i < 3; ++i) ShowAdsEveryXActions::RegisterAction(engine);
    ShowAdsEveryXActions::TryShowAdsAndResetCounter(engine);
    for (int i = 0; i < 7; ++i) ShowAdsEveryXActions::RegisterAction(engine);
    lines = CounterLines();
    // Indexes 0 to 2 hold the first counts, 3 the forced attempt, 4 to 10 the counts 1 to 7, and
    // 11 the automatic attempt.
    ASSERT_EQ(lines.size(), 3u + 1 + 7 + 1);
    EXPECT_EQ(lines[3], "===AdsKVX2=== Try Show Interstitial Ad");
    EXPECT_EQ(lines[4], "===AdsKVX2=== Counter 1");
    EXPECT_EQ(lines[10], "===AdsKVX2=== Counter 7");
    EXPECT_EQ(lines[11], "===AdsKVX2=== Try Show Interstitial Ad");
}

TEST_F(AdInterstitialTest, AShowBeforeTheFirstLoadOnlyLogsAndLeavesTheBanner) {
    auto [banner, interstitial] = LoadedBannerAndController();
    ASSERT_TRUE(banner->IsBannerShown());
    ShowAdsEveryXActions::TryShowAdsAndResetCounter(engine);
    EXPECT_TRUE(t.capture->Contains("=Interstitial is not loaded"));
    EXPECT_TRUE(banner->IsBannerShown());
    // A hide undone at once would leave the banner shown and pass the check above; the call count
    // rules that out.
    EXPECT_EQ(ads.network.HideCalls(), 0u);
    EXPECT_EQ(ads.network.ShowCount(AdFormat::Interstitial), 0u);
    // The state reads Failed although the first load is still waiting and has reported no error.
    EXPECT_EQ(interstitial->State(), InterstitialState::Failed);
}

TEST_F(AdInterstitialTest, AShownAdHidesTheBannerAndItsCloseBringsItBackAndLoadsTheNext) {
    auto [banner, interstitial] = LoadedBannerAndController();
    int bannerShows = 0;
    // Added after the banner has loaded, so that first show is not counted and the close alone
    // must bring the count to 1.
    banner->OnBannerShow.AddListener([&] { ++bannerShows; });
    ads.network.Fill(AdFormat::Interstitial);
    ads.Frames(1);
    EXPECT_EQ(interstitial->State(), InterstitialState::Loaded);

    // The network's sequence covers its whole life; the start index limits the comparison to the
    // calls made by this show.
    const size_t before = ads.network.Sequence().size();
    interstitial->TryShowInterstitial();
    // Checked before a frame runs: the hiding happens inside TryShowInterstitial and does not wait
    // for the opening report.
    EXPECT_FALSE(banner->IsBannerShown());
    EXPECT_TRUE(banner->BannerView()->IsHidden());
    const std::vector<std::string> calls(ads.network.Sequence().begin() + before, ads.network.Sequence().end());
    EXPECT_EQ(calls, (std::vector<std::string>{"hide banner", "show interstitial"}))
        << "the banner is hidden before the show call";
    EXPECT_EQ(ads.network.ShowCount(AdFormat::Interstitial), 1u);
    // The network reported the opening during the show call, but the controller hears of it in
    // this frame.
    ads.Frames(1);
    EXPECT_EQ(interstitial->State(), InterstitialState::Opened);

    // Kept for its address alone, to tell the next ad from this one after the close.
    auto* shown = interstitial->Interstitial();
    ads.network.Close();
    ads.Frames(1);
    EXPECT_EQ(interstitial->State(), InterstitialState::Closed);
    EXPECT_TRUE(banner->IsBannerShown());
    EXPECT_FALSE(banner->BannerView()->IsHidden());
    EXPECT_EQ(bannerShows, 1);
    // The load from set-up and the one that follows the close.
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Interstitial), 2u) << "the next load starts with the close";
    EXPECT_NE(interstitial->Interstitial(), shown);
    EXPECT_TRUE(t.capture->Contains("HandleAdClosed event received"));
}

// Left open by the controller's design: without this the banner would stay hidden after a
// failed show, and no interstitial would be loaded again.
TEST_F(AdInterstitialTest, AFailedShowBringsTheBannerBackAndLoadsTheNextAd) {
    auto [banner, interstitial] = LoadedBannerAndController();
    ads.network.Fill(AdFormat::Interstitial);
    ads.Frames(1);
    // Otherwise the network would report an opening inside the show call, and the failure would
    // follow an ad that had already opened.
    ads.network.SetOpenOnShow(false);
    interstitial->TryShowInterstitial();
    ads.network.FailShow("no activity");
    ads.Frames(1);
    EXPECT_TRUE(banner->IsBannerShown());
    // The failed ad is used up, so a second load must start just as it does after a close.
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Interstitial), 2u);
    EXPECT_TRUE(t.capture->Contains("=HandleAdFailedToShow event received with message: no activity"));
}

TEST_F(AdInterstitialTest, EveryFailedLoadIsRetriedThreeSecondsLater) {
    auto& interstitial = ads.AddInterstitial(nullptr);
    ads.Frames(1);
    // Three rounds show that the delay neither grows nor stops after a first retry.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each round begins with as many loads as its number, the newest of them unanswered, so
        // Fail below hits the latest retry.
        ASSERT_EQ(ads.network.LoadCount(AdFormat::Interstitial), static_cast<size_t>(attempt));
        ads.network.Fail(AdFormat::Interstitial);
        ads.Frames(1);
        // Taken after the failure was delivered, as the retry delay is measured from that frame.
        double failedAt = engine.Time();
        EXPECT_EQ(interstitial.State(), InterstitialState::Failed);
        // Frames advance 0.1 s, so this stops at 2.9 s and the single frame below reaches 3.0 s.
        ads.Frames(29);
        EXPECT_EQ(ads.network.LoadCount(AdFormat::Interstitial), static_cast<size_t>(attempt)) << "not before 3.0 s";
        ads.Frames(1);
        auto loads = ads.network.Loads(AdFormat::Interstitial);
        ASSERT_EQ(loads.size(), static_cast<size_t>(attempt + 1));
        // The tolerance covers only rounding, so a retry that came one frame late would fail here.
        EXPECT_DOUBLE_EQ(loads.back().startedAt - failedAt, 3.0);
    }
    // Exactly one line for each of the three failures; the no-fill error prints as code 3.
    EXPECT_EQ(
        t.capture->CountContaining("=HandleFailedToReceiveAd event received with message: Code: 3, Message: No fill."),
        3u);
}

TEST_F(AdInterstitialTest, AMissingBannerIsSkippedWithOneWarning) {
    auto& interstitial = ads.AddInterstitial(nullptr);
    ads.Frames(1);
    // The second round fills the load that the first round's close started, so the controller must
    // keep its cycle going without a banner.
    for (int show = 0; show < 2; ++show) {
        ads.network.Fill(AdFormat::Interstitial);
        ads.Frames(1);
        interstitial.TryShowInterstitial();
        ads.network.Close();
        ads.Frames(1);
    }
    EXPECT_EQ(ads.network.ShowCount(AdFormat::Interstitial), 2u);
    // Two shows and two closes pass without a banner, yet the warning appears once and does not
    // flood the log.
    EXPECT_EQ(t.capture->CountContaining("=banner is not set"), 1u);
}

}  // namespace
