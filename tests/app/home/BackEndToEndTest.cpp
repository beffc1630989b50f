#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/runtime/ScriptRunner.h"
#include "engine/runtime/UiSnapshot.h"
#include "engine/ui/Text.h"
#include "tests/app/home/HomeTestKit.h"
#include "tests/support/PlayScript.h"

using namespace modshelf::test;

// The scripted user's "key back" through the screens that open over the home screen (detail,
// guides, settings, search, downloads, the downloads screen's question): each press closes the
// one on top (a covered home screen would swallow the next tap and fail the wait after it), and
// one more on the home screen ends the app.
TEST(BackEndToEndTest, BackClosesTheDetailGuidesSettingsSearchAndDownloadsThenEndsTheApp) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    ResetDownloadStatics();
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();

    TempFolders folders;
    Storage storage(folders.root);
    storage.WriteCatalogue({{"Mods", Entries("Mod", 4)}});
    // A mod on the device, for the downloads screen's question.
    folders.WriteDataFile("Downloads/other.zip", "PK");
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);

    engine::Engine& engine = runtime.GetEngine();
    auto step = [&] { runtime.StepFrame(); };
    auto now = [&] { return engine.Time(); };
    // Plays one piece of script to its end; false when it fails or the app ends first.
    auto play = [&](const std::string& script) {
        const Played played = PlayScript(runtime, script);
        EXPECT_FALSE(played.failed) << played.error;
        return played.over && played.finished;
    };
    ItemScreen* item = nullptr;
    auto findItem = [&] {
        for (engine::Object* root : engine.Roots())
            if (!item) item = root->GetComponentInChildren<ItemScreen>(true);
        return item != nullptr;
    };
    ASSERT_TRUE(play("wait-for text \"Favorites\" 60\nwait-for text \"Mod 1\" 10\n"));
    ASSERT_TRUE(findItem());
    // The user's tap on a card: it opens the card once the card shows its picture.
    std::function<CardLoader*(engine::Object&, const std::string&)> find = [&](engine::Object& object,
                                                                               const std::string& name) -> CardLoader* {
        if (auto* card = object.GetComponent<CardLoader>(); card && card->loaderPicture.nameString == name) return card;
        for (engine::Object* child : object.Children())
            if (CardLoader* card = find(*child, name)) return card;
        return nullptr;
    };
    auto cardOf = [&](const std::string& name) -> CardLoader* {
        for (engine::Object* root : engine.Roots())
            if (CardLoader* card = find(*root, name)) return card;
        return nullptr;
    };
    // The picture comes from real work (the service, a worker's decoding), so the test waits
    // for it rather than for so much game time.
    auto shown = [&](const std::string& name) {
        CardLoader* card = cardOf(name);
        return card && card->loaderPicture.HasPicture();
    };
    auto tapCard = [&](const std::string& name) { return play("tap text \"" + name + "\"\n"); };
    ASSERT_TRUE(RunUntil([&] { return shown("Mod 1") && shown("Mod 2"); }, step, now));

    ASSERT_TRUE(tapCard("Mod 1"));
    ASSERT_TRUE(item->IsOpen()) << "the tap on a card showing its picture did not open it";
    // Shown: the title is the entry's.
    ASSERT_TRUE(RunUntil([&] { return item->IsOpen() && item->itemScreenTitle->GetText() == "Mod 1"; }, step, now));
    ASSERT_TRUE(play("wait 1\nkey back\nwait 1.5\n"));
    EXPECT_FALSE(item->IsOpen());
    // The detail screen is out of the way: the header's buttons take the taps again.
    ASSERT_TRUE(play(R"(tap path "AllUI/Header/Menu/GuidesButton"
wait-for path "AllUI/GuidesScreen" 2
key escape
wait 0.5
tap path "AllUI/Header/Menu/SettingsButton"
wait-for path "AllUI/SettingsTab" 2
key alt+left
wait 0.5
tap path "AllUI/Header/Menu/SearchButton"
wait-for path "AllUI/SearchBar" 2
key back
wait 0.5
tap path "AllUI/Header/Menu/DownloadsButton"
wait-for path "AllUI/DownloadsScreen" 2
tap text "Delete"
wait-for text "Delete “other.zip”?" 2
key back
wait 0.5
wait-for path "AllUI/DownloadsScreen" 0.1
key back
wait 0.5
)"));
    // Back answered the question with Cancel, then closed the screen.
    EXPECT_TRUE(std::filesystem::exists(folders.data / "Downloads" / "other.zip"));
    EXPECT_FALSE(engine.Find("AllUI")->Find("GuidesScreen")->ActiveSelf());
    EXPECT_FALSE(engine.Find("AllUI")->Find("SettingsTab")->ActiveSelf());
    EXPECT_FALSE(engine.Find("AllUI")->Find("SearchBar")->ActiveSelf());
    EXPECT_FALSE(engine.Find("AllUI")->Find("DownloadsScreen")->ActiveSelf());
    // Back while the detail screen still waits to open cancels the opening.
    ASSERT_TRUE(RunUntil([&] { return shown("Mod 2"); }, step, now));
    ASSERT_TRUE(tapCard("Mod 2"));
    ASSERT_TRUE(item->IsOpen());
    ASSERT_TRUE(play("key back\nwait 1.5\n"));
    EXPECT_FALSE(item->IsOpen());
    EXPECT_FALSE(engine.QuitRequested());

    engine::ScriptRunner last(runtime, "key back\nwait 1\n");
    for (int frame = 0; frame < 120 && !engine.QuitRequested(); ++frame) {
        runtime.StepFrame();
        if (!last.AfterFrame()) break;
    }
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_EQ(engine.ExitCode(), 0);
}
