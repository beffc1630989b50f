// Starts that cannot reach the mod library, as the user sees them: a first start that fails
// waits without turning anything, and an offline start shows its first frame whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "engine/core/Object.h"
#include "engine/runtime/UiSnapshot.h"
#include "tests/app/home/HomeTestKit.h"
#include "tests/support/PlayScript.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

class FirstStartEndToEndTest : public ::testing::Test {
protected:
    TempFolders folders;
    Storage storage{folders.root};
    fs::path out = folders.root / "out";

    void SetUp() override {
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        fs::create_directories(out);
        const std::vector<TestCategory> categories = {{"Cars", Entries("Cars", 4)}, {"Maps", Entries("Maps", 2)}};
        storage.WriteCatalogue(categories);
        // A mod file of its own for every entry.
        std::string text = CatalogueJson(categories);
        int n = 0;
        for (size_t at = 0; (at = text.find("mods/x.zip", at)) != std::string::npos; ++n)
            text.replace(at, 10, "mods/" + std::to_string(n) + ".zip");
        storage.Write("catalogue/mods.json", text);
    }
    void Reset() {
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
    }
};

}  // namespace

// The failure and Retry show under a spinner that no longer turns: until the next attempt
// nothing is due, so the frame loop sleeps. Retry turns it again.
TEST_F(FirstStartEndToEndTest, AFailedFirstStartStopsItsSpinnerUnderTheFailureUntilRetry) {
    Reset();
    storage.AddFault({{"match", "/catalogue/*"}, {"status", 404}});
    // Drawn, as on a phone: a frame that draws what the last one did is skipped.
    engine::Runtime runtime(AppRunOptions(folders, {}, /*graphics=*/true));
    ASSERT_TRUE(runtime.CanDraw()) << runtime.GraphicsError();
    StartApp(runtime, storage);
    engine::Engine& engine = runtime.GetEngine();
    PlayToEnd(runtime, "wait-for path \"LoadIcon/Retry\" 60\n");
    if (HasFatalFailure()) return;
    EXPECT_FALSE(engine.Find("LoadIcon/Spinner")->ActiveInHierarchy());
    // The frames the loop would run over the next half second, once the failure's own have
    // passed: the next attempt is 0.8 s or more after the failure.
    engine.StepFrames(3);
    int wanted = 0;
    for (int frame = 0; frame < 30; ++frame) {
        if (engine.NextDueNanos() <= engine.TimeNanos() + engine::SecondsToNanos(1.0 / 60)) ++wanted;
        runtime.StepFrame();
    }
    EXPECT_LE(wanted, 2) << "the screen asks for frames while it waits for the next attempt";
    PlayToEnd(runtime, "tap path \"LoadIcon/Retry\"\nwait-for path \"LoadIcon/Spinner\" 1\n");
}

// After a start that liked "Cars 1", a start without the mod library shows the catalogue of
// the last run: already its first frame has its tabs named and the favourite's heart filled.
TEST_F(FirstStartEndToEndTest, TheFirstFrameOfAnOfflineStartShowsNamedTabsAndFilledHearts) {
    Reset();
    {
        engine::Runtime runtime(AppRunOptions(folders));
        StartApp(runtime, storage);
        PlayToEnd(runtime, "wait-for text \"Cars 1\" 60\nwait 1\ntap path \"AllUI/Grid/Content/Card#2/Like\"\nwait 1\n");
        if (HasFatalFailure()) return;
        ASSERT_EQ(FavoriteManager::likedMods.size(), 1u);
    }
    Reset();
    storage.AddFault({{"match", "/catalogue/*"}, {"status", 503}});
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);
    engine::Engine& engine = runtime.GetEngine();
    engine::Object* allUi = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            allUi = engine.Find("AllUI");
            return allUi && allUi->ActiveInHierarchy();
        },
        [&] { runtime.StepFrame(); }, [&] { return engine.Time(); }));
    // What the frames from there on draw: never a tab without its name, nor the favourite's
    // heart empty.
    size_t tabs = 0, hearts = 0;
    for (int frame = 0; frame < 30; ++frame) {
        tabs = hearts = 0;
        const engine::UiSnapshot snapshot = engine::UiSnapshot::Take(runtime);
        for (const auto& node : snapshot.Nodes()) {
            if (!node.visible) continue;
            if (node.path.starts_with("AllUI/Tabs/Content/Tab") && node.path.ends_with("/Label")) {
                ++tabs;
                EXPECT_FALSE(node.text.value_or("").empty()) << node.path << " in frame " << frame;
            }
            if (node.path.starts_with("AllUI/Grid/Content/Card") && node.path.ends_with("/Like")) {
                ++hearts;
                const bool liked = node.path == "AllUI/Grid/Content/Card#2/Like";
                EXPECT_EQ(node.sprite.value_or(""), liked ? "heart-filled" : "heart-outline")
                    << node.path << " in frame " << frame;
            }
        }
        if (HasFailure()) return;
        runtime.StepFrame();
    }
    EXPECT_EQ(tabs, 3u);
    EXPECT_GE(hearts, 4u);
}
