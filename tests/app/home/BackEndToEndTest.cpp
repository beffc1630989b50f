#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/app/home/HomeTestKit.h"

using namespace modshelf::test;

// The scripted user's "key back" through the screens that open over the home screen: each
// press closes the one on top (a covered home screen would swallow the next tap and fail the
// wait after it), and one more on the home screen ends the app.
TEST(BackEndToEndTest, BackClosesTheDetailGuidesAndSettingsScreensThenEndsTheApp) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    ResetDownloadStatics();
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();

    TempFolders folders;
    Storage storage(folders.root);
    storage.WriteCatalogue({{"Mods", Entries("Mod", 4)}});
    engine::RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = folders.data.string();
    options.installDir = folders.install.string();
    engine::Runtime runtime(options);
    storage.PointAt(runtime.GetSettings());
    RegisterAppScenes(runtime);
    runtime.GetEngine().LoadScene(LoadingSceneIndex);

    const std::string script = R"(wait-for text "Favorites" 60
wait-for text "Mod 1" 10
wait 0.5
tap text "Mod 1"
wait 1.5
key back
wait 1.5
tap path "AllUI/Header/Menu/GuidesButton"
wait-for path "AllUI/GuidesScreen" 2
key escape
wait 0.5
tap path "AllUI/Header/Menu/SettingsButton"
wait-for path "AllUI/SettingsTab" 2
key alt+left
wait 0.5
tap text "Mod 2"
wait 1.5
key back
wait 1.5
)";
    engine::ScriptRunner runner(runtime, script);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!runner.Finished() && std::chrono::steady_clock::now() < deadline) {
        runtime.StepFrame();
        if (!runner.AfterFrame()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(runner.Failed()) << runner.Error();
    ASSERT_TRUE(runner.Finished()) << "the script did not end in time";

    engine::Engine& engine = runtime.GetEngine();
    ItemScreen* item = nullptr;
    for (engine::Object* root : engine.Roots())
        if (!item) item = root->GetComponentInChildren<ItemScreen>(true);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->IsOpen());
    EXPECT_FALSE(engine.Find("AllUI")->Find("GuidesScreen")->ActiveSelf());
    EXPECT_FALSE(engine.Find("AllUI")->Find("SettingsTab")->ActiveSelf());
    EXPECT_FALSE(engine.QuitRequested());

    engine::ScriptRunner last(runtime, "key back\nwait 1\n");
    for (int frame = 0; frame < 120 && !engine.QuitRequested(); ++frame) {
        runtime.StepFrame();
        if (!last.AfterFrame()) break;
    }
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_EQ(engine.ExitCode(), 0);
}
