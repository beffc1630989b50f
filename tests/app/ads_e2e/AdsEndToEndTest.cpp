#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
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
#include "engine/runtime/UiSnapshot.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiSystem.h"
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
        tools::sample_content::SampleContent::Generate(content, contentOptions);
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
        ASSERT_TRUE(t->RunUntil([&] { return t->Engine().Find("Main") != nullptr; }, 5));
    }
    // Until the home screen lists its first category: the token and the catalogue come from the
    // emulator, real work.
    void WaitForHome() {
        ASSERT_TRUE(t->RunUntil([&] {
            return Home() && Home()->GetObject().ActiveInHierarchy() && !Grid().Children().empty();
        })) << "the home screen did not show";
    }

    HomeScreenManager* Home() {
        MainManager* main = MainManager::MainInstance();
        return main ? main->HomeManager() : nullptr;
    }
    engine::Object& Grid() { return *t->Engine().Find("AllUI/Grid/Content"); }

    // Plays `script` through the scripted user, on the manual clock.
    void Play(const std::string& script) {
        engine::ScriptRunner runner(*t->runtime, script);
        bool over = t->RunUntil([&] { return !runner.AfterFrame(); }, 30);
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

    // Native ad loads asked for so far, from the manager's log lines.
    size_t NativeAdsRequested() const {
        size_t asked = 0;
        for (const std::string& line : t->capture->Texts(engine::LogLevel::Info)) {
            const auto at = line.find(RequestedLine);
            if (at != std::string::npos) asked += std::stoul(line.substr(at + std::string(RequestedLine).size()));
        }
        return asked;
    }

    static constexpr const char* RequestedLine = "==ZA:Native ad requested ";

    tools::sample_content::SampleOptions contentOptions;
    std::unique_ptr<TestRuntime> t;
    std::unique_ptr<tools::testing::EmulatorProcess> emulator;
    fs::path collectorLog;
};

// The sample content with a generated category of 100,000 entries as its second tab.
class AdsLargeCategoryTest : public AdsEndToEndTest {
protected:
    static constexpr int Entries = 100000;
    AdsLargeCategoryTest() { contentOptions.large = {"All Mods", Entries}; }
};

TEST_F(AdsEndToEndTest, TwelveEntriesOpenedWithAdsReadyListAnAdCardAndItsFillerAfterEveryFourth) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(
        t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }, 10));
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
    // The grid holds the objects of the cells near the screen: the listing's beginning.
    std::vector<std::string> expected = {"0", "1", "2",  "3",        "ad", "AdFiller", "4",  "5",
                                         "6", "7", "ad", "AdFiller", "8",  "9",        "10", "11"};
    ASSERT_GE(order.size(), 10u);
    if (order.size() < expected.size()) expected.resize(order.size());
    EXPECT_EQ(order, expected);
    EXPECT_EQ(Home()->CellCount(), 14u) << "twelve entries and two ad cards";
}

TEST_F(AdsEndToEndTest, AFitterOverTheMainSceneRisesByTheBannersHeightOnceTheBannerLoads) {
    StartApp();
    // A full-screen rect on a canvas of its own, started before the banner's load ends.
    engine::Object& fitted = t->Engine().CreateObject("FittedUI");
    fitted.AddComponent<engine::ui::Canvas>();
    engine::Object& body = fitted.CreateChild("Body");
    body.Rect().anchorMin = {0, 0};
    body.Rect().anchorMax = {1, 1};
    body.AddComponent<ScreenBannerFitter>();
    t->RunUntil([] { return false; }, 2.0 / 60);
    ASSERT_FALSE(AdBanner::Instance()->IsBannerShown()) << "the banner loaded before the fitter started";
    const engine::Rect before = body.Rect().WorldBounds();

    ASSERT_TRUE(t->RunUntil([] { return AdBanner::Instance()->IsBannerShown(); }, 5));
    t->RunUntil([] { return false; }, 1.0 / 60);
    const engine::Rect after = body.Rect().WorldBounds();
    EXPECT_TRUE(t->capture->Contains("== Ad banner loaded! IsShown: False"));
    // The banner's own height, in whole units of the canvas.
    const engine::Rect banner = t->Engine().Find("HouseAds/Banner")->Rect().WorldBounds();
    ASSERT_GT(banner.height, 0);
    EXPECT_NEAR(after.y - before.y, banner.height, 1);
    EXPECT_GE(after.y - before.y, banner.height);
    EXPECT_FLOAT_EQ(after.y + after.height, before.y + before.height) << "the top edge stays";
}

// At every size the grid's bottom edge stands on the banner's top and the strip under it is the
// banner's height; scrolled to its end the last row's hearts lie above the banner. The detail
// screen shows each of its controls whole, above the banner, none over another, and Download
// takes its tap.
TEST_F(AdsEndToEndTest, TheHomeAndDetailScreensKeepClearOfTheBannerAtEverySize) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil([] { return AdBanner::Instance()->IsBannerShown(); }, 10));
    engine::Engine& engine = t->Engine();
    engine::Object& grid = *engine.Find("AllUI/Grid");
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{720, 1280}, Size{1280, 720}, Size{2400, 1080}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        engine::ui::UiSystem::Of(engine).SetScreenSize(size.width, size.height);
        t->RunUntil([] { return false; }, 4.0 / 60);
        const engine::Rect banner = engine.Find("HouseAds/Banner")->Rect().WorldBounds();
        ASSERT_GT(banner.height, 0);
        const float bannerTop = banner.y + banner.height;
        EXPECT_NEAR(grid.Rect().WorldBounds().y, bannerTop, 1.5);
        EXPECT_GE(grid.Rect().WorldBounds().y, bannerTop - 0.01f);
        EXPECT_NEAR(engine.Find("AllUI/BannerStrip")->Rect().WorldBounds().height, banner.height, 1.5);

        Play("scroll path \"AllUI/Grid\" 0 -20000 20\nwait 1\n");
        float lowest = 1e9f;
        for (engine::Object* card : engine.Find("AllUI/Grid/Content")->Children())
            if (engine::Object* like = card->ActiveInHierarchy() ? card->Find("Like") : nullptr)
                lowest = std::min(lowest, like->Rect().WorldBounds().y);
        EXPECT_GE(lowest, bannerTop - 0.01f) << "a heart of the last row lies under the banner";
        Play(
            "scroll path \"AllUI/Grid\" 0 20000 20\nwait 1\n"
            "wait-for picture \"AllUI/Grid/Content/Card/Picture\" 30\n"
            "tap path \"AllUI/Grid/Content/Card\"\n"
            "wait-for picture \"AllUI/ItemScreen/Page/PictureFrame/Picture\" 30\nwait 1\n");
        const std::vector<std::string> controls = {"TopBar/Back", "PictureFrame",      "Name",     "Like",
                                                   "Rating",      "DescriptionScroll", "Download", "Share"};
        std::vector<engine::Rect> rects;
        for (const std::string& name : controls) {
            engine::Object* control = engine.Find("AllUI/ItemScreen/Page/" + name);
            ASSERT_NE(control, nullptr) << name;
            EXPECT_TRUE(control->ActiveInHierarchy()) << name;
            const engine::Rect r = control->Rect().WorldBounds();
            EXPECT_GE(r.x, -0.01f) << name;
            EXPECT_LE(r.x + r.width, static_cast<float>(size.width) + 0.01f) << name;
            EXPECT_GE(r.y, bannerTop - 0.01f) << name << " lies under the banner";
            EXPECT_LE(r.y + r.height, static_cast<float>(size.height) + 0.01f) << name;
            for (size_t i = 0; i < rects.size(); ++i) {
                const engine::Rect& o = rects[i];
                const bool apart =
                    r.x >= o.x + o.width || o.x >= r.x + r.width || r.y >= o.y + o.height || o.y >= r.y + r.height;
                EXPECT_TRUE(apart) << name << " lies over " << controls[i];
            }
            rects.push_back(r);
        }
        if (size.width == 1280) Play("tap path \"AllUI/ItemScreen/Page/Download\"\nwait-for text \"Downloaded\" 30\n");
        Play("key back\nwait 1\n");
    }
}

TEST_F(AdsEndToEndTest, TheSeventhActionShowsAnInterstitialWithoutTheBannerAndItsCloseButtonBringsItBack) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil(
        [] {
            return AdBanner::Instance()->IsBannerShown() &&
                   AdInterstitial::Instance()->State() == InterstitialState::Loaded;
        },
        10));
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
    EXPECT_TRUE(t->RunUntil([] { return AdInterstitial::Instance()->State() == InterstitialState::Loaded; }, 5));
}

TEST_F(AdsEndToEndTest, TheBannerIsBackAfterAnInterstitialThatOutlivedARefreshAndWasNotBilledWhileHidden) {
    setenv("MODSHELF_ADS_BANNER_REFRESH", "1", 1);
    StartApp();
    WaitForHome();
    ASSERT_TRUE(t->RunUntil(
        [] {
            return AdBanner::Instance()->IsBannerShown() &&
                   AdInterstitial::Instance()->State() == InterstitialState::Loaded;
        },
        10));
    engine::Object& houseBanner = *t->Engine().Find("HouseAds/Banner");
    engine::Object& panel = *t->Engine().Find("HouseAds/FullScreenAd");

    AdInterstitial::Instance()->TryShowInterstitial();
    ASSERT_TRUE(t->RunUntil([&] { return panel.ActiveInHierarchy(); }, 5));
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
    ASSERT_TRUE(t->RunUntil([&] { return t->capture->CountContaining("== Ad banner loaded!") > loads; }, 5));
    Play("wait 0.2\n");
    EXPECT_TRUE(houseBanner.ActiveInHierarchy());
    EXPECT_TRUE(AdBanner::Instance()->IsBannerShown());
}

TEST_F(AdsEndToEndTest, EveryPaidEventEndsAsOneCollectorRecord) {
    StartApp();
    WaitForHome();
    ASSERT_TRUE(
        t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }, 10));
    // The collector's answers are real work.
    ASSERT_TRUE(t->RunUntil([&] { return PaidEvents() > 0 && Sdk().PendingCount() == 0; }));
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
    ASSERT_TRUE(
        t->RunUntil([] { return NativeAdManager::Instance() && NativeAdManager::Instance()->ReadyCount() >= 2; }));
    Play(
        "wait-for text \"Maps\" 10\ntap text \"Maps\"\nwait 0.2\ntap text \"Vehicles\"\nwait 0.2\n"
        "scroll path \"AllUI/Grid\" -1500\nwait 0.5\n");
    ASSERT_TRUE(t->RunUntil([&] { return PaidEvents() >= 3 && Sdk().AttemptCount() >= 2; }))
        << PaidEvents() << " paid events, " << Sdk().AttemptCount() << " posts";
    EXPECT_TRUE(CollectedIds().empty());
    EXPECT_GE(Sdk().PendingCount(), 3u);

    ClearFaults();
    // The next post comes after the outage's backoff (doubled at each refusal, up to a minute of
    // game time), and its answer is real work: game time to spare.
    ASSERT_TRUE(t->RunUntil([&] { return Sdk().PendingCount() == 0; })) << "the outbox did not empty";
    const std::vector<std::string> ids = CollectedIds();
    EXPECT_EQ(ids.size(), PaidEvents());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(Sdk().Outbox().Count(), 0u);
}

// Opened with the queue full, a 100,000-entry category has ad places for 20,000 ads, yet it
// takes no more ads than the queue holds, and each ad card makes its impression (one paid event,
// one revenue record) only once it comes on screen. The scripted user scrolls through the first
// screens; a snapshot after every frame tells which ad cards were on screen.
TEST_F(AdsLargeCategoryTest, ScrollingTheFirstScreensOfAHundredThousandEntriesPaysOnlyForTheAdCardsOnScreen) {
    StartApp();
    // 25 MB of catalogue to download and read: real work, the watchdog is the limit.
    ASSERT_TRUE(t->RunUntil([&] {
        return Home() && Home()->GetObject().ActiveInHierarchy() && !Grid().Children().empty();
    })) << "the home screen did not show";
    // The banner makes its one impression (no refresh here) and the queue fills; that is the
    // baseline, before the large tab opens.
    ASSERT_TRUE(t->RunUntil([&] {
        NativeAdManager* ads = NativeAdManager::Instance();
        return AdBanner::Instance()->IsBannerShown() && ads && ads->ReadyCount() >= NativeAdManager::InitialBatch &&
               ads->InFlightCount() == 0 && PaidEvents() > 0 && Sdk().PendingCount() == 0;
    }));
    Play("wait 0.5\n");
    ASSERT_TRUE(t->RunUntil([&] { return Sdk().PendingCount() == 0; }));
    const size_t paidBefore = PaidEvents();
    const size_t recordsBefore = CollectedIds().size();
    const size_t requestedBefore = NativeAdsRequested();

    // Every frame once the tab is open: the ad cards on screen (any corner of the ad's icon inside
    // the screen, the rule the ad network bills by), and the ads held by the queue.
    std::set<const engine::Object*> seen;
    size_t mostHeld = 0;
    auto look = [&] {
        NativeAdManager* ads = NativeAdManager::Instance();
        mostHeld = std::max(mostHeld, ads->ReadyCount() + ads->InFlightCount());
        // The first listing's ad cards, paid before, show until the tap's frame.
        if (HomeScreenManager::CurrentOpenCategory() != "All Mods") return;
        const engine::UiSnapshot snapshot = engine::UiSnapshot::Take(*t->runtime);
        const float w = static_cast<float>(snapshot.ScreenWidth()), h = static_cast<float>(snapshot.ScreenHeight());
        // Depth first, parents before children: an ad card's icon follows the card.
        std::string adPath;
        const engine::Object* adCard = nullptr;
        for (const engine::UiNode& node : snapshot.Nodes()) {
            if (!node.visible) continue;
            if (std::find(node.components.begin(), node.components.end(), "NativeAdsPanel") != node.components.end()) {
                adPath = node.path + "/";
                adCard = node.object.Get();
                continue;
            }
            if (!adCard || !node.path.starts_with(adPath) || node.name != "Icon") continue;
            const engine::gfx::Rect& r = node.rect;
            bool onScreen = false;
            for (float x : {r.x, r.x + r.width})
                for (float y : {r.y, r.y + r.height}) onScreen = onScreen || (x >= 0 && x <= w && y >= 0 && y <= h);
            if (onScreen) seen.insert(adCard);
        }
    };
    // Six screens at 20 pixels a frame, then a second for the last impressions.
    engine::ScriptRunner runner(*t->runtime,
                                "tap text \"All Mods\"\nwait 0.5\n"
                                "scroll path \"AllUI/Grid\" 0 -7000 350\nwait 1\n");
    ASSERT_TRUE(t->RunUntil([&] {
        const bool more = runner.AfterFrame();
        look();
        return !more;
    }));
    ASSERT_FALSE(runner.Failed()) << runner.Error();
    ASSERT_EQ(HomeScreenManager::CurrentOpenCategory(), "All Mods");
    ASSERT_TRUE(t->RunUntil([&] { return Sdk().PendingCount() == 0; })) << "the outbox did not empty";

    // The listing is the whole category and the ad cards between its entries, its objects
    // only those near the screen.
    HomeScreenManager& home = *Home();
    const size_t adCards =
        static_cast<size_t>(std::count_if(home.SpawnedAds().begin(), home.SpawnedAds().end(), [](auto& o) {
            return o && o->template GetComponent<NativeAdsPanel>() != nullptr;
        }));
    EXPECT_EQ(home.CellCount(), static_cast<size_t>(Entries) + adCards);
    EXPECT_LT(Grid().ChildCount(), 100u);
    ASSERT_GE(seen.size(), 3u) << "the scroll passed too few ad cards to tell";
    EXPECT_LT(seen.size(), adCards) << "the scroll reached the last ad card";

    // Paid exactly for the ad cards that were on screen, each once, and so billed: one record
    // each at the collector, none left in the outbox.
    EXPECT_EQ(PaidEvents() - paidBefore, seen.size());
    const std::vector<std::string> ids = CollectedIds();
    EXPECT_EQ(ids.size() - recordsBefore, seen.size());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(Sdk().Outbox().Count(), 0u);
    for (const auto& object : home.SpawnedAds()) {
        const auto* panel = object ? object->GetComponent<NativeAdsPanel>() : nullptr;
        if (!panel) continue;
        EXPECT_EQ(panel->NativeAd() != nullptr, seen.contains(&panel->GetObject()))
            << "an ad card shows an ad if and only if it was on screen";
    }

    // Native ad requests stay bounded: the listing holds no more ad cards than the queue's
    // ceiling, the queue never holds more, and the loads asked for while scrolling only refill
    // what the cards took.
    EXPECT_LE(adCards, NativeAdManager::QueueCeiling);
    EXPECT_LE(mostHeld, NativeAdManager::QueueCeiling);
    EXPECT_LE(NativeAdsRequested() - requestedBefore, NativeAdManager::QueueCeiling);
}

}  // namespace
