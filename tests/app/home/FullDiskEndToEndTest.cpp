// A favourite on a full device, through the scripted user, with the app's own writer off the
// main thread: the heart goes back and the user is told why, and the next start agrees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "engine/platform/Preferences.h"
#include "tests/app/home/HomeTestKit.h"
#include "tests/support/PlayScript.h"
#include "tests/tools/harness/SmallDisk.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

TEST(FullDiskEndToEndTest, AFavouriteThatCannotBeSavedTurnsItsHeartBackAndSaysTheDeviceIsFull) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    ResetDownloadStatics();
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();
    TempFolders folders;
    // Before anything starts a thread: the data folder is a small disk of its own.
    tools::testing::SmallDisk disk(folders.data, 4 << 20);
    Storage storage(folders.root);
    storage.WriteCatalogue({{"Cars", Entries("Cars", 4)}});
    const fs::path out = folders.root / "out";
    fs::create_directories(out);

    engine::RuntimeOptions options = AppRunOptions(folders);
    options.writesOffMainThread = true;
    {
        engine::Runtime runtime(options);
        StartApp(runtime, storage);
        PlayToEnd(runtime, "wait-for text \"Cars 3\" 60\nwait-for picture \"AllUI/Grid/Content/Card/Picture\" 60\nwait 1\n");
        if (::testing::Test::HasFatalFailure()) return;
        disk.Fill();
        PlayToEnd(runtime,
            "tap path \"AllUI/Grid/Content/Card/Like\"\n"
            "wait-for text \"Could not save your favourite: the device is full\" 10\n"
            "dump " +
            (out / "after.json").string() + "\n");
        if (::testing::Test::HasFatalFailure()) return;
        std::ifstream in(out / "after.json");
        const auto dump = nlohmann::json::parse(in);
        std::string heart;
        for (const auto& node : dump["objects"])
            if (node["path"] == "AllUI/Grid/Content/Card/Like") heart = node.value("sprite", "");
        EXPECT_EQ(heart, "heart-outline");
        EXPECT_TRUE(FavoriteManager::likedMods.empty());
        disk.Free();
        // A write of anything else now stores no favourite that was not saved.
        runtime.GetEngine().GetService<engine::Preferences>().SetFloat("AdsCounter", 8.0);
    }
    engine::Log log;
    engine::Preferences reread((folders.data / "preferences.json").string(), log);
    EXPECT_TRUE(FavoriteManager::Parse(reread.GetString(std::string(FavoriteManager::PrefsKey), "[]")).empty());
}
