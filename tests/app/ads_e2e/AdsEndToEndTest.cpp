#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/ads/AdBanner.h"
#include "app/ads/AdInterstitial.h"
#include "app/ads/NativeAdManager.h"
#include "app/ads/NativeAdsPanel.h"
#include "app/ads/ScreenBannerFitter.h"
#include "app/ads/ShowAdsEveryXActions.h"
#include "app/catalogue/MainManager.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Object.h"
#include "engine/runtime/ScriptRunner.h"
#include "engine/ui/Canvas.h"
#include "sdk/attribution/Attribution.h"
#include "tests/app/home/HomeTestKit.h"
#include "tools/sample_content/SampleContent.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

constexpr const char* PaidLine = "HandleAdPaidEvent received impression-level ad revenue";

// The main scene of the app over the sample content served by the storage emulator, with the
// house-ad network at full fill and the emulator's collector behind the attribution SDK.
class AdsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        ShowAdsEveryXActions::ResetForTests();

        t = std::make_unique<TestRuntime>();
        const fs::path content = t->folders.root / "content";
        tools::sample_content::SampleContent::Generate(content);
        fs::copy(content / "install", t->folders.install,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        collectorLog = t->folders.root / "collector.log";
        emulator = std::make_unique<tools::testing::EmulatorProcess>(
            content / "storage", t->folders.root / "emulator.log",
            std::vector<std::string>{"--collector-log", collectorLog.string()});

        // The environment wins over the settings, so the ads are set there.
        setenv("MODSHELF_ADS_NETWORK", "house", 1);
        setenv("MODSHELF_ADS_FILL", "1", 1);
        setenv("MODSHELF_ADS_LOAD_DELAY", "0.2", 1);
        setenv("MODSHELF_ADS_BANNER_REFRESH", "0", 1);
        setenv("MODSHELF_ATTRIBUTION_URL", (emulator->Url() + "/collector/events").c_str(), 1);
        engine::Settings& settings = t->runtime->GetSettings();
        settings.Set("AppKey", tools::testing::AppKey);
        settings.Set("AppSecret", tools::testing::AppSecret);
        settings.Set("RefreshToken", tools::testing::RefreshToken);
        settings.Set("ApiBase", emulator->Url());
        settings.Set("ContentBase", emulator->Url());
        RegisterAppScenes(*t->runtime);
    }

    void TearDown() override {
        t.reset();
        emulator.reset();
        for (const char* name : {"MODSHELF_ADS_NETWORK", "MODSHELF_ADS_FILL", "MODSHELF_ADS_LOAD_DELAY",
                                 "MODSHELF_ADS_BANNER_REFRESH", "MODSHELF_ATTRIBUTION_URL"})
            unsetenv(name);
    }

    void StartApp() {
        t->Engine().LoadScene(MainSceneIndex);
        ASSERT_TRUE(t->RunUntil([&] { return t->Engine().Find("Main") != nullptr; }, 5, 10));
    }
    // Until the home screen lists its first category.
    void WaitForHome() {
        ASSERT_TRUE(t->RunUntil([&] { return Home() && Home()->GetObject().ActiveInHierarchy() && !Grid().Children().empty(); }, 30, 30))
            << "the home screen did not show";
    }

    HomeScreenManager* Home() {
        MainManager* main = MainManager::MainInstance();
        return main ? main->HomeManager() : nullptr;
    }
    engine::Object& Grid() { return *t->Engine().Find("AllUI/Grid/Content"); }

    // Plays `script` through the scripted user, on the manual clock.
    void Play(const std::string& script) {
        engine::ScriptRunner runner(*t->runtime, script);
        bool over = t->RunUntil([&] { return !runner.AfterFrame(); }, 30, 30);
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_TRUE(over) << "the script did not end:\n" << script;
    }

    void ClearFaults() {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = control.Delete("/_emulator/faults");
        ASSERT_TRUE(answer && answer->status == 200);
    }
    void AddFault(const nlohmann::json& rule) {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
        ASSERT_TRUE(answer && answer->status == 200) << rule.dump();
    }

    // The ids of the collector log's records, one per line.
    std::vector<std::string> CollectedIds() const {
        std::vector<std::string> ids;
        std::ifstream in(collectorLog);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ids.push_back(nlohmann::json::parse(line).at("id").get<std::string>());
        return ids;
    }
    size_t PaidEvents() const { return t->capture->CountContaining(PaidLine); }
    attribution::Attribution& Sdk() { return *attribution::Attribution::Find(t->Engine()); }

    std::unique_ptr<TestRuntime> t;
    std::unique_ptr<tools::testing::EmulatorProcess> emulator;
    fs::path collectorLog;
};

TEST_F(AdsEndToEndTest, TwelveEntriesOpenedWithAdsReadyListAdCardsAndFillersAtPositionsFourAndNine) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }, 10, 20));
    Play("wait-for text \"Maps\" 10\ntap text \"Maps\"\nwait 0.2\ntap text \"Vehicles\"\nwait 0.2\n");
    ASSERT_EQ(HomeScreenManager::CurrentOpenCategory(), "Vehicles");

    std::vector<std::string> order;
    for (engine::Object* child : Grid().Children()) {
        if (!child->ActiveInHierarchy()) continue;
        if (auto* card = child->GetComponent<CardLoader>())
            order.push_back(std::to_string(card->loaderPicture.cardIndex));
        else if (child->GetComponent<NativeAdsPanel>())
            order.push_back("ad");
        else
            order.push_back(child->Name());
    }
    const std::vector<std::string> expected = {"0", "1", "2", "3", "ad", "AdFiller", "5", "6",
                                               "7", "8", "ad", "AdFiller", "10", "11"};
    EXPECT_EQ(order, expected);
}

TEST_F(AdsEndToEndTest, AFitterOverTheMainSceneRisesByItsOffsetOnceTheBannerLoads) {
    StartApp();
    // A full-screen rect on a canvas of its own, started before the banner's load ends.
    engine::Object& fitted = t->Engine().CreateObject("FittedUI");
    fitted.AddComponent<engine::ui::Canvas>();
    engine::Object& body = fitted.CreateChild("Body");
    body.Rect().anchorMin = {0, 0};
    body.Rect().anchorMax = {1, 1};
    auto& fitter = body.AddComponent<ScreenBannerFitter>();
    t->RunUntil([] { return false; }, 2.0 / 60, 5);
    ASSERT_FALSE(AdBanner::Instance()->IsBannerShown()) << "the banner loaded before the fitter started";
    const engine::Rect before = body.Rect().WorldBounds();

    ASSERT_TRUE(t->RunUntil([] { return AdBanner::Instance()->IsBannerShown(); }, 5, 10));
    t->RunUntil([] { return false; }, 1.0 / 60, 5);
    const engine::Rect after = body.Rect().WorldBounds();
    EXPECT_TRUE(t->capture->Contains("== Ad banner loaded! IsShown: False"));
    const float scale = fitted.GetComponent<engine::ui::Canvas>()->ScaleFactor();
    EXPECT_FLOAT_EQ(after.y - before.y, fitter.offsetWhenBannerIsShown * scale);
    EXPECT_FLOAT_EQ(after.y + after.height, before.y + before.height) << "the top edge stays";

    // The main scene's own grid carries a fitter too: with the banner shown, its bottom edge
    // stands the offset above the screen's bottom and its top edge at the screen's top.
    WaitForHome();
    engine::Object* grid = t->Engine().Find("AllUI/Grid");
    ASSERT_NE(grid, nullptr);
    auto* gridFitter = grid->GetComponent<ScreenBannerFitter>();
    ASSERT_NE(gridFitter, nullptr);
    t->RunUntil([] { return false; }, 1.0 / 60, 5);
    const engine::Rect gridBounds = grid->Rect().WorldBounds();
    EXPECT_NEAR(gridBounds.y, gridFitter->offsetWhenBannerIsShown * scale, 0.01);
    EXPECT_NEAR(gridBounds.y + gridBounds.height, after.y + after.height, 0.01);
}

TEST_F(AdsEndToEndTest, TheSeventhActionShowsAnInterstitialWithoutTheBannerAndItsCloseButtonBringsItBack) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil([] {
        return AdBanner::Instance()->IsBannerShown() && AdInterstitial::Instance()->State() == InterstitialState::Loaded;
    }, 10, 20));
    engine::Object& houseBanner = *t->Engine().Find("HouseAds/Banner");
    engine::Object& panel = *t->Engine().Find("HouseAds/FullScreenAd");
    ASSERT_TRUE(houseBanner.ActiveInHierarchy());

    Play("wait-for text \"Maps\" 10\n");
    const std::string tabs[] = {"Maps", "Vehicles"};
    const int before = ShowAdsEveryXActions::ActionsCounter();
    ASSERT_LT(before, 6);
    for (int action = before + 1; action < 7; ++action) {
        Play("tap text \"" + tabs[action % 2] + "\"\nwait 0.2\n");
        ASSERT_FALSE(panel.ActiveInHierarchy()) << "interstitial after action " << action;
    }
    ASSERT_EQ(ShowAdsEveryXActions::ActionsCounter(), 6);
    Play("tap text \"" + tabs[1] + "\"\nwait 0.2\n");
    EXPECT_EQ(ShowAdsEveryXActions::ActionsCounter(), 7);
    EXPECT_TRUE(panel.ActiveInHierarchy());
    EXPECT_EQ(AdInterstitial::Instance()->State(), InterstitialState::Opened);
    EXPECT_FALSE(AdBanner::Instance()->IsBannerShown());
    EXPECT_FALSE(houseBanner.ActiveInHierarchy());

    Play("tap path \"HouseAds/FullScreenAd/Close\"\nwait 0.2\n");
    EXPECT_FALSE(panel.ActiveInHierarchy());
    EXPECT_TRUE(AdBanner::Instance()->IsBannerShown());
    EXPECT_TRUE(houseBanner.ActiveInHierarchy());
    // The next one is loading again for the fourteenth action.
    EXPECT_TRUE(t->RunUntil([] { return AdInterstitial::Instance()->State() == InterstitialState::Loaded; }, 5, 10));
}

TEST_F(AdsEndToEndTest, TheBannerIsBackAfterAnInterstitialThatOutlivedARefreshAndWasNotBilledWhileHidden) {
    setenv("MODSHELF_ADS_BANNER_REFRESH", "1", 1);
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil([] {
        return AdBanner::Instance()->IsBannerShown() && AdInterstitial::Instance()->State() == InterstitialState::Loaded;
    }, 10, 20));
    engine::Object& houseBanner = *t->Engine().Find("HouseAds/Banner");
    engine::Object& panel = *t->Engine().Find("HouseAds/FullScreenAd");

    AdInterstitial::Instance()->TryShowInterstitial();
    ASSERT_TRUE(t->RunUntil([&] { return panel.ActiveInHierarchy(); }, 5, 10));
    Play("wait 0.2\n");
    ASSERT_FALSE(houseBanner.ActiveInHierarchy());
    // Three refresh periods under the interstitial: the hidden banner is neither refreshed nor
    // billed, and not taken for shown.
    const size_t loads = t->capture->CountContaining("== Ad banner loaded!");
    Play("wait 3.5\n");
    EXPECT_EQ(t->capture->CountContaining("== Ad banner loaded!"), loads);
    EXPECT_FALSE(AdBanner::Instance()->IsBannerShown());

    Play("tap path \"HouseAds/FullScreenAd/Close\"\nwait 0.2\n");
    EXPECT_FALSE(panel.ActiveInHierarchy());
    EXPECT_TRUE(AdBanner::Instance()->IsBannerShown());
    EXPECT_TRUE(houseBanner.ActiveInHierarchy());
    // Shown again, it refreshes in place and stays.
    ASSERT_TRUE(t->RunUntil([&] { return t->capture->CountContaining("== Ad banner loaded!") > loads; }, 5, 10));
    Play("wait 0.2\n");
    EXPECT_TRUE(houseBanner.ActiveInHierarchy());
    EXPECT_TRUE(AdBanner::Instance()->IsBannerShown());
}

TEST_F(AdsEndToEndTest, EveryPaidEventEndsAsOneCollectorRecord) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }, 10, 20));
    ASSERT_TRUE(t->RunUntil([&] { return PaidEvents() > 0 && Sdk().PendingCount() == 0; }, 10, 20));
    const std::vector<std::string> ids = CollectedIds();
    EXPECT_EQ(ids.size(), PaidEvents());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(Sdk().Outbox().Count(), 0u);
    // Each record carries what the house network's impression earned.
    std::ifstream in(collectorLog);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_DOUBLE_EQ(record.at("revenue").get<double>(), 0.0015) << line;
        EXPECT_EQ(record.at("currency"), "USD") << line;
    }
}

TEST_F(AdsEndToEndTest, PaidEventsOfACollectorOutageArriveOnceWhenItComesBack) {
    AddFault({{"match", "/collector/events"}, {"status", 503}});
    StartApp();
    WaitForHome();
    // Native ads are paid once their cards show: a listing opened with ads waiting, scrolled to
    // its first two ad cards. Impressions and the collector's answers are real work: game time
    // to spare.
    ASSERT_TRUE(t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }));
    Play("wait-for text \"Maps\" 10\ntap text \"Maps\"\nwait 0.2\ntap text \"Vehicles\"\nwait 0.2\n"
         "scroll path \"AllUI/Grid\" -1500\nwait 0.5\n");
    ASSERT_TRUE(t->RunUntil([&] { return PaidEvents() >= 3 && Sdk().AttemptCount() >= 2; }))
        << PaidEvents() << " paid events, " << Sdk().AttemptCount() << " posts";
    EXPECT_TRUE(CollectedIds().empty());
    EXPECT_GE(Sdk().PendingCount(), 3u);

    ClearFaults();
    ASSERT_TRUE(t->RunUntil([&] { return Sdk().PendingCount() == 0; }, 30, 30)) << "the outbox did not empty";
    const std::vector<std::string> ids = CollectedIds();
    EXPECT_EQ(ids.size(), PaidEvents());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(Sdk().Outbox().Count(), 0u);
}

}  // namespace
