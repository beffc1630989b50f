/*
 * Takes the rewarded ad manager through load, show, reward, close and failure with the scripted
 * network. Set-up starts one load; LoadAd answers it, Show attaches a pair of handlers, and the
 * network calls that follow are delivered by the next frame. Handlers append to events, so a test
 * can check which ran and in what order. Load counts show when the manager asks for the next ad:
 * on a reward, on a close, on a failed show, or after a wait when a load fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ads/RewardedAdsManager.h"
#include "sdk/mobile_ads/RewardedAd.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using mobile_ads::AdFormat;
using mobile_ads::AdObject;
using mobile_ads::EventArgs;
using mobile_ads::Reward;
using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

class RewardedAdsManagerTest : public ::testing::Test {
protected:
    TestRuntime t{NoGraphics()};
    engine::Engine& engine = t.Engine();
    ScriptedAds ads{engine};
    RewardedAdsManager* manager = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        manager = &ads.AddRewardedManager();
        ads.Frames(1);
    }
    void LoadAd() {
        ads.network.Fill(AdFormat::Rewarded);
        ads.Frames(1);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(manager->IsAdLoaded());
    }
    // The tag is captured by value, so each handler keeps naming its own show however late it
    // runs.
    void Show(const std::string& tag) {
        manager->ShowRewardedAd([this, tag](AdObject&, const Reward&) { events.push_back(tag + " earned"); },
                                [this, tag](AdObject&, const EventArgs&) { events.push_back(tag + " closed"); });
    }
};

TEST_F(RewardedAdsManagerTest, AnAdIsLoadedFromItsLoadedEventUntilTheRewardStartsTheNextLoad) {
    EXPECT_FALSE(manager->IsAdLoaded());
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Rewarded), 1u);
    LoadAd();
    size_t loadsAtReward = 0;
    int rewardEarned = 0;
    // Reads the load count from inside the listener, which is the way to see that the new load
    // came first and not merely in the same frame.
    manager->RewardEarned.AddListener([&] {
        ++rewardEarned;
        loadsAtReward = ads.network.LoadCount(AdFormat::Rewarded);
    });
    Show("first");
    ads.network.EarnReward(Reward{"coins", 10});
    ads.Frames(1);
    // The reward has already started a new load, and that one is not filled, so no ad is ready.
    EXPECT_FALSE(manager->IsAdLoaded());
    EXPECT_EQ(rewardEarned, 1);
    EXPECT_EQ(loadsAtReward, 2u) << "RewardEarned comes after the next load was started";
    EXPECT_EQ(t.capture->CountContaining("HandleRewardedAdRewarded event received for 10 coins"), 1u);
    EXPECT_EQ(events, std::vector<std::string>{"first earned"});
}

TEST_F(RewardedAdsManagerTest, TheRewardLineWritesTheAmountAsItsShortestDecimal) {
    struct {
        Reward reward;
        const char* line;
    } cases[] = {
        {{"coins", 10}, "HandleRewardedAdRewarded event received for 10 coins"},
        {{"gems", 2.5}, "HandleRewardedAdRewarded event received for 2.5 gems"},
        {{"", 0}, "HandleRewardedAdRewarded event received for 0 "},
    };
    // Reward and close each start a load, so there is one waiting for LoadAd in the next pass.
    for (auto& c : cases) {
        LoadAd();
        Show("x");
        ads.network.EarnReward(c.reward);
        ads.network.Close();
        ads.Frames(1);
        EXPECT_TRUE(t.capture->Contains(c.line)) << c.line;
    }
}

// The handlers of one show belong to the ad shown: the ad made after the reward does not
// inherit them, and the released ad still reports its close to them.
TEST_F(RewardedAdsManagerTest, TheHandlersOfAShowStayWithThatAd) {
    LoadAd();
    Show("first");
    ads.network.EarnReward();
    // This frame lets the manager move on to a new ad before the shown one closes, so the close
    // comes from an ad the manager has already released.
    ads.Frames(1);
    ads.network.Close();
    ads.Frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"first earned", "first closed"}));
    // One load from the set-up, one on the reward and one on the close make three.
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Rewarded), 3u) << "one load on the reward, another on the close";

    LoadAd();
    Show("second");
    ads.network.EarnReward();
    // Here reward and close are both raised before one frame, and the handlers must still run in
    // that order.
    ads.network.Close();
    ads.Frames(1);
    // "first" appears no second time: its handlers did not move to the later ad.
    EXPECT_EQ(events, (std::vector<std::string>{"first earned", "first closed", "second earned", "second closed"}));
}

TEST_F(RewardedAdsManagerTest, TwoShowsOfOneAdLeaveBothPairsAttached) {
    LoadAd();
    auto* ad = manager->CurrentAd();
    Show("a");
    Show("b");  // the ad is already on screen; its show fails, but the handlers stay attached
    EXPECT_EQ(manager->CurrentAd(), ad);
    // The manager's own handler plus one from each of the two shows.
    EXPECT_EQ(ad->OnUserEarnedReward.HandlerCount(), 3u);
    EXPECT_EQ(ad->OnAdClosed.HandlerCount(), 3u);
}

// What the ad-gated download does (the item screen's handlers): the download starts only from
// the closed handler, and only if the reward was earned.
TEST_F(RewardedAdsManagerTest, AnAdClosedWithoutTheRewardStartsNoDownload) {
    struct Outcome {
        bool earn;
        int downloads;
    } cases[] = {{false, 0}, {true, 1}};
    for (auto& c : cases) {
        LoadAd();
        int downloads = 0;
        // Shared by both handlers, so the flag lives as long as either of them does, even after
        // the manager has dropped the ad.
        auto isRewardEarned = std::make_shared<bool>(false);
        manager->ShowRewardedAd([isRewardEarned](AdObject&, const Reward&) { *isRewardEarned = true; },
                                [isRewardEarned, &downloads](AdObject&, const EventArgs&) {
                                    if (*isRewardEarned) ++downloads;
                                });
        if (c.earn) ads.network.EarnReward();
        // Raised after the reward, so in the earning case the flag is already true when the closed
        // handler reads it. Without a reward it is still false and the count stays 0.
        ads.network.Close();
        ads.Frames(1);
        EXPECT_EQ(downloads, c.downloads) << "earned: " << c.earn;
    }
}

TEST_F(RewardedAdsManagerTest, AFailedShowReloadsAtOnceAndRunsNoCallerHandler) {
    LoadAd();
    // Keeps Show from opening the ad by itself, so that FailShow can answer the show instead.
    ads.network.SetOpenOnShow(false);
    Show("first");
    ads.network.FailShow("internal error");
    ads.Frames(1);
    EXPECT_TRUE(events.empty());
    // The set-up's load and the reload. A single frame has passed, so the reload did not wait 3.2
    // s as it does after a failed load.
    EXPECT_EQ(ads.network.LoadCount(AdFormat::Rewarded), 2u);
    EXPECT_TRUE(t.capture->Contains("HandleRewardedAdFailedToShow event received with message: internal error"));
}

TEST_F(RewardedAdsManagerTest, EveryFailedLoadIsRetriedAfterThreePointTwoSeconds) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ads.network.Fail(AdFormat::Rewarded);
        ads.Frames(1);
        double failedAt = engine.Time();
        // 31 frames are 3.1 s, so the count has not moved yet; the next frame reaches 3.2 s and
        // starts the load. The second attempt expects the same wait, so the delay does not grow.
        ads.Frames(31);
        EXPECT_EQ(ads.network.LoadCount(AdFormat::Rewarded), static_cast<size_t>(attempt));
        EXPECT_FALSE(manager->IsAdLoaded());
        ads.Frames(1);
        auto loads = ads.network.Loads(AdFormat::Rewarded);
        ASSERT_EQ(loads.size(), static_cast<size_t>(attempt + 1));
        EXPECT_NEAR(loads.back().startedAt - failedAt, 3.2, 1e-9);
    }
    EXPECT_EQ(t.capture->CountContaining("HandleRewardedAdFailedToLoad event received with message: Code: 3"), 2u);
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F in one suite, and the
// fixture would set up a manager first.
TEST(RewardedAdsManagerSetUpTest, AShowBeforeSetUpOnlyLogs) {
    TestRuntime t{NoGraphics()};
    ScriptedAds ads(t.Engine());
    engine::Object& holder = t.Engine().CreateObject("Hidden");
    // On an inactive object the component is not set up, so it has no ad to show and has not
    // become the Instance.
    holder.SetActive(false);
    auto& manager = holder.AddComponent<RewardedAdsManager>();
    bool called = false;
    manager.ShowRewardedAd([&](AdObject&, const Reward&) { called = true; },
                           [&](AdObject&, const EventArgs&) { called = true; });
    EXPECT_TRUE(t.capture->Contains("Rewarded ad is not ready yet."));
    EXPECT_EQ(RewardedAdsManager::Instance(), nullptr);
    EXPECT_FALSE(called);
}

}  // namespace
