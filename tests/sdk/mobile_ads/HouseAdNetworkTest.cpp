/*
 * Drives HouseAdNetwork, which fills ads from a folder of creatives, through the ad objects a game
 * would use, and checks both the events and the UI objects it puts under HouseAds. The fixture
 * writes two creatives before each test; Start then installs the UI and the network, and Run moves
 * the manual clock in steps of 0.1 s past the load delay. Tests begin from the same Settings and
 * change the value they are about. The last test needs no running engine: it checks how settings
 * are read from stored values and the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Texture.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "sdk/mobile_ads/AdLoader.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/HouseAdNetwork.h"
#include "sdk/mobile_ads/HouseAdOverlay.h"
#include "sdk/mobile_ads/HouseAdTapTarget.h"
#include "sdk/mobile_ads/InterstitialAd.h"
#include "sdk/mobile_ads/MobileAds.h"
#include "sdk/mobile_ads/NativeAd.h"
#include "sdk/mobile_ads/RewardedAd.h"
#include "tests/tools/harness/TempFolder.h"

namespace fs = std::filesystem;
using namespace mobile_ads;

namespace {

// A creatives folder like the sample content's: a list and the icons it names.
void WriteCreatives(const fs::path& folder) {
    fs::create_directories(folder);
    // Four bytes for each of the 16 pixels, so the buffer must hold 64. The tests recognise the
    // icon by its width of 4.
    engine::gfx::Image icon{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200)};
    engine::gfx::WritePngFile((folder / "one.png").string(), icon);
    // The second creative names an icon outside the folder. It must still load as a creative, only
    // without its icon.
    std::ofstream(folder / "creatives.json") << R"([
        {"id": "one", "headline": "First house ad", "body": "Body one", "call_to_action": "Get", "icon": "one.png"},
        {"id": "two", "headline": "Second house ad", "body": "Body two", "icon": "../escape.png"}
    ])";
}

class HouseAdNetworkTest : public ::testing::Test {
protected:
    tools::testing::TempFolder temp;
    engine::Engine engine{engine::EngineOptions{.clock = engine::ClockKind::Manual}};
    HouseAdNetwork* network = nullptr;
    std::vector<std::string> events;

    // A fill rate of 1 and a fixed seed make the outcome repeatable. Other tests depend on these
    // numbers: loads take 0.5 s, an impression pays 2500, and a reward needs 2 s of watching.
    HouseAdSettings Settings(double fill = 1.0) {
        HouseAdSettings s;
        s.creativesFolder = (temp.Path() / "ads").string();
        s.fillRate = fill;
        s.loadDelaySeconds = 0.5;
        s.paidMicros = 2500;
        s.rewardSeconds = 2.0;
        s.bannerRefreshSeconds = 0;
        s.seed = 7;
        return s;
    }
    void Start(HouseAdSettings settings) {
        // The strip and the full-screen panel are UI objects, so the UI system is installed before
        // a network that will draw them. The no-fill test shows nothing and does without it.
        engine::ui::UiSystem::Install(engine);
        network = &MobileAds::SetNetwork(engine, std::make_unique<HouseAdNetwork>(engine, settings));
    }
    void SetUp() override { WriteCreatives(temp.Path() / "ads"); }
    void Run(double seconds) { engine.RunFor(seconds, 0.1); }
    template <class Args>
    void Record(AdEvent<Args>& event, std::string name) {
        event.Add([this, name](AdObject&, const Args&) { events.push_back(name); });
    }
    engine::Object& Find(const std::string& path) {
        engine::Object* found = engine.Find(path);
        // Throwing ends the test with the path in the message, where a null result would crash at
        // its first use.
        if (!found) throw std::runtime_error("no object " + path);
        return *found;
    }
};

TEST_F(HouseAdNetworkTest, ABannerLoadsAfterTheDelayPaysAndShowsItsStripUntilHidden) {
    Start(Settings());
    ASSERT_EQ(network->Creatives().size(), 2u);
    ASSERT_TRUE(network->Creatives()[0].icon);
    EXPECT_EQ(network->Creatives()[0].icon->Width(), 4);
    EXPECT_FALSE(network->Creatives()[1].icon) << "an icon outside the folder is not read";

    auto banner = BannerView::Create(engine, "unit", AdSize{720, 90}, AdPosition::Bottom);
    std::int64_t paid = 0;
    Record(banner->OnAdLoaded, "loaded");
    banner->OnPaidEvent.Add([&](AdObject&, const AdValueEventArgs& args) { paid = args.adValue.value; });
    banner->LoadAd(AdRequest::Default());
    // 0.4 s is short of the load delay of 0.5 s; the next 0.2 s bring the total to 0.6 s and past
    // it.
    Run(0.4);
    EXPECT_TRUE(events.empty());
    Run(0.2);
    EXPECT_EQ(events, std::vector<std::string>{"loaded"});
    EXPECT_EQ(paid, 2500);
    Run(0.1);
    // Hiding and destroying the banner switch this object off but do not remove it, so the
    // reference is used for the rest of the test.
    engine::Object& strip = Find("HouseAds/Banner");
    EXPECT_TRUE(strip.ActiveSelf());
    EXPECT_EQ(strip.Find("Headline")->GetComponent<engine::ui::Text>()->GetText(), "First house ad");

    banner->Hide();
    Run(0.1);
    EXPECT_FALSE(strip.ActiveSelf());
    banner->Show();
    Run(0.1);
    EXPECT_TRUE(strip.ActiveSelf());
    // Destroying a banner that is on screen must also clear its strip, with no Hide before it.
    banner->Destroy();
    Run(0.1);
    EXPECT_FALSE(strip.ActiveSelf());
}

TEST_F(HouseAdNetworkTest, AHiddenBannerIsNeitherRefreshedNorBilledAndARefreshWhileShownReplacesItsCreative) {
    HouseAdSettings settings = Settings();
    // The shared settings use 0 here; 10 s gives the test periods it can count.
    settings.bannerRefreshSeconds = 10;
    Start(settings);
    auto banner = BannerView::Create(engine, "unit", AdSize{720, 90}, AdPosition::Bottom);
    int loads = 0, paid = 0;
    banner->OnAdLoaded.Add([&](AdObject&, const EventArgs&) { ++loads; });
    banner->OnPaidEvent.Add([&](AdObject&, const AdValueEventArgs&) { ++paid; });
    banner->LoadAd(AdRequest::Default());
    Run(1);
    ASSERT_EQ(loads, 1);
    EXPECT_EQ(paid, 1);
    engine::Object& strip = Find("HouseAds/Banner");
    // Looks the text up on each call, so it shows the creative the strip has now and not the one
    // it had at first.
    auto headline = [&] { return strip.Find("Headline")->GetComponent<engine::ui::Text>()->GetText(); };
    EXPECT_EQ(headline(), "First house ad");

    // Shown: the refresh replaces the creative in the strip, and bills it.
    Run(10);
    // One period has passed since the first load, so there is one more load and one more payment.
    // The headline moves on to the next creative in the list.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(paid, 2);
    EXPECT_TRUE(strip.ActiveSelf());
    EXPECT_EQ(headline(), "Second house ad");

    // Hidden for three refresh periods: nothing.
    banner->Hide();
    Run(30);
    // Counts and payments stand still together. Had the hidden time been counted, three refreshes
    // would have been due.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(paid, 2);
    // Shown again: the creative it had, then a new refresh period.
    banner->Show();
    Run(5);
    // 5 s after the banner came back there is still no refresh, so the period started anew at Show
    // instead of falling due at once. The next 6 s make 11 and pass the 10 s mark.
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(strip.ActiveSelf());
    Run(6);
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(paid, 3);

    // A banner that loads while hidden makes its impression when it is shown.
    auto late = BannerView::Create(engine, "unit", AdSize{720, 90}, AdPosition::Bottom);
    int latePaid = 0;
    late->OnPaidEvent.Add([&](AdObject&, const AdValueEventArgs&) { ++latePaid; });
    late->Hide();
    late->LoadAd(AdRequest::Default());
    Run(1);
    // Hiding does not hold back the load, only the impression and with it the payment.
    EXPECT_TRUE(late->IsLoaded());
    EXPECT_EQ(latePaid, 0);
    late->Show();
    Run(0.1);
    EXPECT_EQ(latePaid, 1);
}

TEST_F(HouseAdNetworkTest, LoadsGoUnfilledAtFillZeroAndWithoutCreatives) {
    // Two causes with the same result: a fill rate of 0 with creatives present, and a folder that
    // does not exist with a fill rate of 1. The missing folder must not throw when the network is
    // built.
    struct {
        const char* name;
        bool removeCreatives;
        double fill;
    } cases[] = {{"fill 0", false, 0.0}, {"no creatives", true, 1.0}};
    for (auto& c : cases) {
        // Each case gets its own engine, so no network or pending load carries over from the case
        // before.
        engine::Engine own{engine::EngineOptions{.clock = engine::ClockKind::Manual}};
        HouseAdSettings settings = Settings(c.fill);
        if (c.removeCreatives) settings.creativesFolder = (temp.Path() / "missing").string();
        MobileAds::SetNetwork(own, std::make_unique<HouseAdNetwork>(own, settings));
        auto ad = InterstitialAd::Create(own, "unit");
        std::string error;
        ad->OnAdFailedToLoad.Add([&](AdObject&, const AdFailedToLoadEventArgs& args) { error = args.ErrorText(); });
        ad->LoadAd(AdRequest::Default());
        own.RunFor(1, 0.1);
        EXPECT_EQ(error, "Code: 3, Message: No fill., Domain: house-ads") << c.name;
    }
}

TEST_F(HouseAdNetworkTest, AnInterstitialCoversTheScreenUntilItsCloseButtonIsPressed) {
    Start(Settings());
    auto ad = InterstitialAd::Create(engine, "unit");
    Record(ad->OnAdOpening, "opening");
    Record(ad->OnAdClosed, "closed");
    Record(ad->OnPaidEvent, "paid");
    ad->LoadAd(AdRequest::Default());
    Run(0.7);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    Run(0.1);
    // The payment comes with the opening, not with the closing: the impression counts once the ad
    // is on screen.
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "paid"}));
    engine::Object& panel = Find("HouseAds/FullScreenAd");
    EXPECT_TRUE(panel.ActiveSelf());
    EXPECT_EQ(panel.Find("Headline")->GetComponent<engine::ui::Text>()->GetText(), "First house ad");
    // The countdown belongs to ads with a reward to wait for, so it stays off for an interstitial.
    EXPECT_FALSE(panel.Find("Countdown")->ActiveSelf());

    auto second = InterstitialAd::Create(engine, "unit");
    std::string refused;
    second->OnAdFailedToShow.Add([&](AdObject&, const AdErrorEventArgs& args) { refused = args.adError.message; });
    second->LoadAd(AdRequest::Default());
    // The second ad may load while the first is on screen; only showing it is refused.
    Run(0.7);
    second->Show();
    Run(0.1);
    EXPECT_EQ(refused, "Another ad is on screen.");

    panel.Find("Close")->GetComponent<engine::ui::Button>()->Click();
    // The panel goes away within the click, while the closed event waits for the next frame. The
    // event is the first ad's, as nothing is recorded for the second, so the refused show left the
    // first one working.
    EXPECT_FALSE(panel.ActiveSelf());
    Run(0.1);
    EXPECT_EQ(events.back(), "closed");
}

TEST_F(HouseAdNetworkTest, ARewardedAdEarnsItsRewardOnlyAfterTheRewardTime) {
    // The reward takes 2 s: 1.0 s of watching falls short and gives only the closing, 2.5 s gives
    // the reward and then the closing.
    struct {
        double watchSeconds;
        std::vector<std::string> expected;
    } cases[] = {
        {1.0, {"closed"}},
        {2.5, {"reward 10 coins", "closed"}},
    };
    Start(Settings());
    for (auto& c : cases) {
        // The cases share one engine and one network, so the events must be emptied. The second
        // case also shows that an ad can be presented after an earlier one was closed.
        events.clear();
        auto ad = RewardedAd::Create(engine, "unit");
        ad->OnUserEarnedReward.Add([this](AdObject&, const Reward& reward) {
            // The cast keeps the text to "10"; to_string of a floating point amount would give
            // "10.000000".
            events.push_back("reward " + std::to_string(static_cast<int>(reward.amount)) + " " + reward.type);
        });
        Record(ad->OnAdClosed, "closed");
        ad->LoadAd(AdRequest::Default());
        Run(0.7);
        ad->Show();
        Run(c.watchSeconds);
        // The close button works before the reward is earned too, and closing then simply gives no
        // reward.
        Find("HouseAds/FullScreenAd/Close").GetComponent<engine::ui::Button>()->Click();
        Run(0.1);
        EXPECT_EQ(events, c.expected) << "watched " << c.watchSeconds << " s";
    }
}

TEST_F(HouseAdNetworkTest, ARegisteredNativeIconMakesOneImpressionAndTakesTaps) {
    Start(Settings());
    std::shared_ptr<NativeAd> ad;
    auto loader = AdLoader::CreateForNativeAds(engine, "unit");
    loader->OnNativeAdLoaded.Add([&](AdObject&, const NativeAdEventArgs& args) { ad = args.nativeAd; });
    loader->LoadAd(AdRequest::Default());
    Run(0.7);
    ASSERT_TRUE(ad);
    EXPECT_TRUE(ad->GetIconTexture());
    int paid = 0;
    // Attached before the icon is registered: a native ad pays when its icon is put in use, not
    // when it loads, so this handler misses nothing.
    ad->OnPaidEvent.Add([&](AdObject&, const AdValueEventArgs&) { ++paid; });
    engine::Object& icon = engine.CreateObject("Icon");
    ad->RegisterIconImageGameObject(icon);
    Run(0.1);
    EXPECT_EQ(paid, 1);
    // Registering adds the tap component to the game's own object. Its id is that of the first
    // creative, the one this ad was filled with.
    auto* tap = icon.GetComponent<HouseAdTapTarget>();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->creativeId, "one");
}

TEST(HouseAdSettingsTest, EnvironmentComesFirstAndValuesOutOfRangeAreRefused) {
    engine::Settings settings;
    // Stored values apply where the environment says nothing, so the first checks need
    // MODSHELF_ADS_FILL to be unset when the test starts.
    settings.Set("AdsFill", "0.25");
    settings.Set("AdsPaidMicros", "700");
    engine::Paths paths{"/data", "/install"};
    auto s = HouseAdSettings::From(settings, paths);
    EXPECT_EQ(s.fillRate, 0.25);
    EXPECT_EQ(s.paidMicros, 700);
    EXPECT_EQ(s.creativesFolder, "/install/Resources/ads");

    ::setenv("MODSHELF_ADS_FILL", "0.5", 1);
    // The environment's 0.5 wins over the stored 0.25. setenv changes the whole process, which is
    // why the variable is removed again at the end.
    EXPECT_EQ(HouseAdSettings::From(settings, paths).fillRate, 0.5);
    ::setenv("MODSHELF_ADS_FILL", "1.5", 1);
    // Written as try and catch so that the message can be compared: it has to name the variable
    // and the range. A value of 1.5 is refused, not lowered to 1.
    try {
        HouseAdSettings::From(settings, paths);
        ADD_FAILURE() << "a fill above 1 was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "MODSHELF_ADS_FILL must be a number from 0 to 1");
    }
    ::unsetenv("MODSHELF_ADS_FILL");
}

}  // namespace
