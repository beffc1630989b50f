/*
 * Drives the native ad queue through the scripted network and counts the loads it starts. Set-up
 * puts eleven loads in flight; Fill or Fail answers some of them, the next frame delivers the
 * answers, and GetNextAd hands out ads and may start refills. The tests follow two numbers, ads
 * ready and loads in flight, whose sum is held to a ceiling. The last two tests follow one ad
 * further, into the revenue records and onto a card.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ads/NativeAdManager.h"
#include "app/ads/NativeAdsPanel.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/BoxCollider.h"
#include "engine/ui/RawImage.h"
#include "sdk/mobile_ads/NativeAd.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using mobile_ads::AdFormat;
using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

class NativeAdManagerTest : public ::testing::Test {
protected:
    TestRuntime t{NoGraphics()};
    engine::Engine& engine = t.Engine();
    ScriptedAds ads{engine};
    NativeAdManager* manager = nullptr;

    void SetUp() override {
        manager = &ads.AddNativeManager();
        ads.Frames(1);
    }
    // Counts every native load started so far, answered or not, so the expected values in a test
    // only grow.
    size_t Loads() { return ads.network.LoadCount(AdFormat::Native); }
};

// Nothing is filled here, so the queue is empty: the call returns null and the count goes from 11
// to 12.
TEST_F(NativeAdManagerTest, SetUpAsksForElevenAndAnEmptyQueueHandsOutNoneButAsksForOne) {
    EXPECT_EQ(Loads(), 11u);
    EXPECT_TRUE(t.capture->Contains("==ZA:Native ad requested 11 times"));
    EXPECT_FALSE(manager->HasLoadedAds());
    EXPECT_EQ(manager->GetNextAd(), nullptr);
    EXPECT_EQ(Loads(), 12u);
    EXPECT_TRUE(t.capture->Contains("==ZA:Native ad requested 1 times"));
}

TEST_F(NativeAdManagerTest, AdsComeOutInArrivalOrderAndARefillFollowsOnlyAtFiveOrFewer) {
    // Seven of the eleven loads are answered and four stay in flight.
    ads.network.Fill(AdFormat::Native, 7);
    ads.Frames(1);
    EXPECT_EQ(t.capture->CountContaining("=======Native ad loaded."), 7u);
    auto first = manager->GetNextAd();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetHeadlineText(), "Scripted ad 1");
    EXPECT_EQ(manager->ReadyCount(), 6u);
    EXPECT_EQ(Loads(), 11u) << "six left: no refill";
    auto second = manager->GetNextAd();
    EXPECT_EQ(second->GetHeadlineText(), "Scripted ad 2");
    EXPECT_EQ(manager->ReadyCount(), 5u);
    // The second hand-out leaves five, which triggers a refill of six: 11 + 6 = 17.
    EXPECT_EQ(Loads(), 17u);
    EXPECT_TRUE(t.capture->Contains("==ZA:Native ad requested 6 times"));
    manager->GetNextAd();
    // Four are left now, so six more are asked for although ten loads are still in flight: 17 + 6
    // = 23.
    EXPECT_EQ(Loads(), 23u) << "every hand-out at five or fewer asks again, refills in flight or not";
}

TEST_F(NativeAdManagerTest, AdsWaitingAndLoadsInFlightNeverExceedTheCeiling) {
    // Eleven in flight from the set-up: a request for 25 starts only the 19 that fit.
    manager->RequestNativeAdLoad(25);
    EXPECT_EQ(Loads(), 30u);
    EXPECT_EQ(manager->InFlightCount(), 30u);
    EXPECT_TRUE(t.capture->Contains("==ZA:Native ad requested 19 times"));
    manager->RequestNativeAdLoad(1);
    // 0 ready + 30 in flight leaves no room, so even a request for one is refused, with a warning
    // text instead of a load.
    EXPECT_EQ(Loads(), 30u);
    EXPECT_EQ(t.capture->CountContaining("ZA:Too many native ads is already loaded"), 1u);

    // All thirty arrive: the queue is full and still refuses.
    ads.network.Fill(AdFormat::Native, 30);
    ads.Frames(1);
    // Arrival moves ads from in flight to ready without changing the sum, so the ceiling still
    // holds at 30 + 0.
    EXPECT_EQ(manager->ReadyCount(), 30u);
    EXPECT_EQ(manager->InFlightCount(), 0u);
    manager->RequestNativeAdLoad(6);
    EXPECT_EQ(Loads(), 30u);

    // Hand-outs make room again: refills of six at five left and at four left.
    for (int i = 0; i < 26; ++i) ASSERT_TRUE(manager->GetNextAd());
    EXPECT_EQ(manager->ReadyCount(), 4u);
    // Of the 26 hand-outs, only the last two leave five or fewer, so two refills of six are in
    // flight.
    EXPECT_EQ(manager->InFlightCount(), 12u);
    EXPECT_EQ(Loads(), 42u);

    // A long listing asking over and over from an empty queue: still bounded.
    ads.network.Fill(AdFormat::Native, 12);
    ads.Frames(1);
    while (manager->HasLoadedAds()) manager->GetNextAd();
    // The drain above took 16 ads and passed through five, four and so on to zero left. Six
    // refills of six would be 36 loads, so the ceiling has to cut them, and these calls on an
    // empty queue must not add beyond it either.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(manager->GetNextAd(), nullptr);
    EXPECT_LE(manager->InFlightCount(), NativeAdManager::QueueCeiling);
    // Offers more fills than there can be loads waiting, so whatever is in flight arrives.
    ads.network.Fill(AdFormat::Native, 100);
    ads.Frames(1);
    EXPECT_LE(manager->ReadyCount(), NativeAdManager::QueueCeiling);
}

TEST_F(NativeAdManagerTest, ANonPositiveAmountDoesNothingAndLogsNothing) {
    // Drops the set-up's own lines, so that an empty log proves the two calls wrote nothing.
    t.capture->Clear();
    manager->RequestNativeAdLoad(0);
    manager->RequestNativeAdLoad(-3);
    EXPECT_EQ(Loads(), 11u);
    EXPECT_TRUE(t.capture->Entries().empty());
}

TEST_F(NativeAdManagerTest, AFailedLoadIsRetriedOnceFiveSecondsLaterUnlessTheQueueIsOverFull) {
    ads.network.Fail(AdFormat::Native, 2);
    ads.Frames(1);
    double failedAt = engine.Time();
    EXPECT_EQ(t.capture->CountContaining("=HandleAdFailedToLoad. Code: 3, Message: No fill., Domain: scripted"), 2u);
    // 49 frames of 0.1 s are 4.9 s, just short of the retry; the next frame completes the 5 s.
    ads.Frames(49);
    EXPECT_EQ(Loads(), 11u);
    ads.Frames(1);
    auto loads = ads.network.Loads(AdFormat::Native);
    ASSERT_EQ(loads.size(), 13u) << "each failed loader waits on its own";
    EXPECT_NEAR(loads.back().startedAt - failedAt, 5.0, 1e-9);

    // A full queue when the wait ends: the failure is not retried.
    ads.network.Fill(AdFormat::Native, 11);
    ads.Frames(1);
    // With 11 ready, a request for 30 starts 19 loads. One of them fails, which frees a place, and
    // the request for one takes it. When all 19 in flight arrive, the queue holds 11 + 19 = 30.
    manager->RequestNativeAdLoad(30);
    ads.network.Fail(AdFormat::Native);
    ads.Frames(1);
    manager->RequestNativeAdLoad(1);
    ads.network.Fill(AdFormat::Native, 30);
    ads.Frames(1);
    ASSERT_EQ(manager->ReadyCount(), 30u);
    size_t before = Loads();
    // One frame has passed since the failure was delivered, so 51 more put the clock beyond the 5
    // s wait.
    ads.Frames(51);
    EXPECT_EQ(Loads(), before) << "30 waiting: no room for the retry";
}

TEST_F(NativeAdManagerTest, APaidNativeAdIsReported) {
    ads.network.Fill(AdFormat::Native);
    ads.Frames(1);
    auto ad = manager->GetNextAd();
    ads.network.Pay(*ad, mobile_ads::AdValue{2500, mobile_ads::PrecisionType::Precise, "USD"});
    ads.Frames(1);
    auto revenues = ads.Revenues();
    ASSERT_EQ(revenues.size(), 1u);
    // 2,500 micros / 1,000,000 = 0.0025.
    EXPECT_DOUBLE_EQ(revenues[0].revenue, 0.0025);
}

TEST_F(NativeAdManagerTest, BuildShowsTheIconInTheCardAndRegistersItsImage) {
    // Two by two pixels of four bytes each, all 255: an opaque white icon.
    std::vector<std::uint8_t> pixels(2 * 2 * 4, 255);
    ads.network.SetIcon(t.runtime->GetTextures().CreatePixels(2, 2, engine::gfx::TextureFormat::RGBA8, pixels));
    ads.network.Fill(AdFormat::Native);
    ads.Frames(1);
    auto ad = manager->GetNextAd();
    engine::Object& card = engine.CreateObject("AdCard");
    engine::Object& icon = card.CreateChild("Icon");
    icon.Rect().SetSize({200, 150});
    auto& panel = card.AddComponent<NativeAdsPanel>();
    panel.adsRawImage = &icon.AddComponent<engine::ui::RawImage>();
    panel.Build(ad);
    ASSERT_TRUE(ad->GetIconTexture());
    EXPECT_TRUE(panel.adsRawImage->TextureHandle() == ad->GetIconTexture());
    // The test adds no collider itself, so this one comes from Build.
    EXPECT_NE(icon.GetComponent<engine::ui::BoxCollider>(), nullptr);
    EXPECT_EQ(ads.network.IconViewOf(*ad), &icon);
    EXPECT_EQ(panel.NativeAd(), ad.get());
}

}  // namespace
