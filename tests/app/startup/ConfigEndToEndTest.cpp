// The app's settings as the user gives them: mistakes stop the app before its first frame with
// an error naming them, and a catalogue path with a leading "/" finds the catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "tests/app/home/HomeTestKit.h"
#include "tests/support/PlayScript.h"
#include "tests/tools/harness/ChildProcess.h"

namespace fs = std::filesystem;
using namespace modshelf::test;
using ::testing::HasSubstr;

// Each case runs the real app binary as a child process, because the behaviour under test is the
// process ending with exit status 1 and its error output, which is captured in a file and
// searched.
TEST(ConfigEndToEndTest, MistakesInTheConfigFileStopTheAppWithAnErrorNamingThem) {
    TempFolders folders;
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"AppKey": "a", "AppKey": "b"})", "setting \"AppKey\" is given twice"},
        {R"({"AdsSeed": 1.5})", "setting \"AdsSeed\" must be a whole number, not 1.5"},
        {R"({"CataloguePath": ""})", "setting \"CataloguePath\" must not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const fs::path config = folders.root / "config.json";
        // The temporary stream closes at the end of this statement, so the JSON is fully on disk
        // before the child starts. Opening it also truncates the previous case's file.
        std::ofstream(config) << c.json;
        const fs::path err = folders.root / "app.err";
        tools::testing::ChildProcess app(
            {MODSHELF_APP_BINARY, "--headless", "--data-dir", folders.data.string(), "--install-dir",
             folders.install.string(), "--config", config.string(), "--frames", "1"},
            err);
        const auto status = app.Wait(std::chrono::seconds(60));
        // Stops the test here, since the status is dereferenced next and holds nothing if the wait
        // ran out.
        ASSERT_TRUE(status) << "the app did not end";
        EXPECT_EQ(*status, 1);
        std::ifstream in(err);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_THAT(text, HasSubstr(c.error));
        // The message must name the config file as well as the setting.
        EXPECT_THAT(text, HasSubstr(config.string()));
    }
}

TEST(ConfigEndToEndTest, ACataloguePathWithALeadingSlashFindsTheCatalogue) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    ResetDownloadStatics();
    // The open category and the likes are static and outlive a test, so they are cleared before
    // the runtime is built.
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();
    TempFolders folders;
    Storage storage(folders.root);
    storage.WriteCatalogue({{"Cars", Entries("Cars", 2)}});
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);
    runtime.GetSettings().Set("CataloguePath", "/catalogue/mods.json");
    // "Cars 1" can only show once the catalogue written above has been found through the slashed
    // path.
    const Played played = PlayScript(runtime, "wait-for text \"Cars 1\" 60\n");
    EXPECT_FALSE(played.failed) << played.error;
    EXPECT_TRUE(played.over);
}
