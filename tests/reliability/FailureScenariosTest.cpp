#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ScriptRunner.h"
#include "engine/runtime/UiSnapshot.h"
#include "tests/reliability/AppRig.h"
#include "tests/reliability/TcpRelay.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using namespace modshelf::reliability;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole app in the test's process on the manual clock, driven by the scripted user, over
// the sample content served by the storage emulator behind a relay: so the test can act
// between scripts (restart the service, damage a file) and read the app's state.
class FailureScenariosTest : public ::testing::Test {
protected:
    tools::testing::TempFolder temp;
    AppRig rig{temp.Path()};
    TcpRelay relay{rig.Url().empty() ? 0 : std::stoi(rig.Url().substr(rig.Url().rfind(':') + 1))};
    fs::path data = temp.Path() / "data";
    std::unique_ptr<engine::Runtime> runtime;
    std::shared_ptr<engine::LogCapture> log = std::make_shared<engine::LogCapture>();

    void SetUp() override { relay.Up(); }
    void TearDown() override {
        runtime.reset();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        FavoriteManager::likedMods.clear();
    }

    // A new run of the app over the same data folder; `settings` replace the rig's.
    void StartApp(const std::map<std::string, std::string>& settings = {}) {
        runtime.reset();
        DropboxHelper::ResetForTests();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        FavoriteManager::likedMods.clear();
        engine::RuntimeOptions options;
        options.manualClock = true;
        options.headless = true;
        options.noGraphics = true;
        options.dataDir = data.string();
        options.installDir = rig.Install().string();
        options.http.stallTimeout = std::chrono::milliseconds(2000);
        runtime = std::make_unique<engine::Runtime>(options);
        runtime->GetEngine().GetLog().AddSink(log);
        engine::Settings& s = runtime->GetSettings();
        static const std::map<std::string, std::string> keys = {{"MODSHELF_APP_KEY", "AppKey"},
                                                                {"MODSHELF_APP_SECRET", "AppSecret"},
                                                                {"MODSHELF_REFRESH_TOKEN", "RefreshToken"},
                                                                {"MODSHELF_CATALOGUE_PATH", "CataloguePath"}};
        for (const auto& [name, value] : rig.AppEnvironment())
            if (auto key = keys.find(name); key != keys.end()) s.Set(key->second, value);
        s.Set("ApiBase", relay.Url());
        s.Set("ContentBase", relay.Url());
        s.Set("AdsNetwork", "none");
        for (const auto& [key, value] : settings) s.Set(key, value);
        RegisterAppScenes(*runtime);
        runtime->GetEngine().LoadScene(LoadingSceneIndex);
    }
    // Plays `script` to its end (then waits for `until`, when given), a millisecond of real
    // time a frame so that the service's answers come in, under a real-time watchdog; `watch`
    // sees every frame.
    void Play(const std::string& script, const std::function<bool()>& until = {},
              const std::function<void()>& watch = {}) {
        engine::ScriptRunner runner(*runtime, script);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        bool more = true;
        while (std::chrono::steady_clock::now() < deadline) {
            runtime->StepFrame();
            if (watch) watch();
            if (more) more = runner.AfterFrame();
            if (runner.Failed() || (!more && (!until || until()))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(runner.Failed()) << runner.Error() << "\n" << Errors();
        ASSERT_FALSE(more) << "the script did not end in time\n" << Errors();
        ASSERT_TRUE(!until || until()) << "what the script waits for did not come in time\n" << Errors();
    }
    double Now() { return runtime->GetEngine().Time(); }
    // Whether the card of entry `name` shows its picture: a tap opens a card only then, and the
    // picture comes from real work (the service, a worker's decoding), not after so much game time.
    bool PictureShown(const std::string& name) {
        std::function<bool(engine::Object&)> shown = [&](engine::Object& object) {
            if (auto* card = object.GetComponent<CardLoader>(); card && card->loaderPicture.nameString == name)
                return card->loaderPicture.HasPicture();
            for (engine::Object* child : object.Children())
                if (shown(*child)) return true;
            return false;
        };
        for (engine::Object* root : runtime->GetEngine().Roots())
            if (shown(*root)) return true;
        return false;
    }
    bool Visible(const std::string& path) {
        engine::UiSnapshot snapshot = engine::UiSnapshot::Take(*runtime);
        const engine::UiNode* node = snapshot.FindPath(path);
        return node && node->visible;
    }
    bool Shows(const std::string& text) { return engine::UiSnapshot::Take(*runtime).FindVisibleText(text) != nullptr; }
    std::string Errors() {
        std::string all;
        for (auto level : {engine::LogLevel::Warning, engine::LogLevel::Error})
            for (const auto& text : log->Texts(level)) all += text.substr(0, 300) + "\n";
        return all;
    }
    std::string FirstEntryName() { return rig.Catalogue().at("elkoh6f").begin().value().at(0).at("-dl"); }
    std::string FirstCategory() { return rig.Catalogue().at("elkoh6f").begin().key(); }
};

}  // namespace

// The service restarts under the running app and answers the old token with 401
// invalid_access_token: the app renews it by itself, and pictures and a download succeed.
TEST_F(FailureScenariosTest, AfterTheServiceRestartsPicturesAndADownloadSucceed) {
    StartApp();
    const std::string first = FirstEntryName();
    ASSERT_NO_FATAL_FAILURE(Play("wait-for text \"Favorites\" 60\nwait-for text \"" + first + "\" 30\nwait 2\n"));

    tools::testing::EmulatorProcess restarted(rig.Storage(), temp.Path() / "restarted.log");
    relay.Retarget(restarted.Port());
    relay.Down();
    relay.Up();
    // Every cached picture gone, so the first screen has to come from the restarted service.
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".png") fs::remove(entry.path());
    log->Clear();
    // The first card's picture from the restarted service, then its download.
    const auto& entry = rig.Catalogue().at("elkoh6f").begin().value().at(0);
    const fs::path picture = data / PictureKey::CacheFileName(entry.at("w9a4g").get<std::string>());
    ASSERT_NO_FATAL_FAILURE(
        Play("tap text \"" + FirstCategory() + "\"\n", [&] { return fs::exists(picture) && PictureShown(first); }));
    // The detail screen opens once the entry's picture is in: a wait for it, not a fixed second.
    ASSERT_NO_FATAL_FAILURE(
        Play("tap text \"" + first + "\"\n", [&] { return Visible("AllUI/ItemScreen/Page/Download"); }));
    ASSERT_NO_FATAL_FAILURE(
        Play("wait 0.5\ntap path \"AllUI/ItemScreen/Page/Download\"\n", [&] { return Shows("Downloaded"); }));
    EXPECT_TRUE(log->Contains("The storage token expired")) << Errors();
    EXPECT_TRUE(log->Contains("Mod downloaded!")) << Errors();
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".png") ++pictures;
    EXPECT_GT(pictures, 0u) << Errors();
    EXPECT_FALSE(log->Contains("Download failed")) << Errors();
}

// A wrong refresh token: the loading screen gives the reason and Retry within 10 s; mended,
// Retry brings the home screen at once.
TEST_F(FailureScenariosTest, AWrongRefreshTokenShowsTheReasonAndRetry) {
    StartApp({{"RefreshToken", "wrong"}});
    ASSERT_NO_FATAL_FAILURE(
        Play("wait-for text \"The mod library refused this app's credentials\" 10\n"
             "wait-for text \"Retry\" 1\n"));
    runtime->GetSettings().Set("RefreshToken", tools::testing::RefreshToken);
    ASSERT_NO_FATAL_FAILURE(Play("tap text \"Retry\"\nwait-for text \"Favorites\" 10\n"));
}

// A cached picture damaged between two runs is fetched again and replaced.
TEST_F(FailureScenariosTest, ADamagedCachedPictureIsReplaced) {
    StartApp();
    ASSERT_NO_FATAL_FAILURE(
        Play("wait-for text \"Favorites\" 60\nwait-for text \"" + FirstEntryName() + "\" 30\nwait 2\n"));
    std::vector<fs::path> cached;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".png") cached.push_back(entry.path());
    ASSERT_FALSE(cached.empty());
    std::map<fs::path, std::string> served;
    for (const fs::path& path : cached) {
        served[path] = ReadText(path);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\n damaged";
    }
    StartApp();
    ASSERT_NO_FATAL_FAILURE(Play("wait-for text \"Favorites\" 60\nwait 3\n", [&] {
        for (const fs::path& path : cached)
            if (ReadText(path) != served[path]) return false;
        return true;
    }));
    EXPECT_TRUE(log->Contains("fetching it again")) << Errors();
}

// A 429 with Retry-After: 5 on the catalogue: the next request waits at least five seconds.
TEST_F(FailureScenariosTest, RetryAfterOnTheCatalogueHoldsTheNextRequestBack) {
    rig.AddFault(
        {{"match", "/" + rig.AppEnvironment().at("MODSHELF_CATALOGUE_PATH")}, {"retry_after", 5}, {"count", 1}});
    StartApp();
    double failedAt = -1, shownAt = -1;
    ASSERT_NO_FATAL_FAILURE(Play("wait-for text \"Favorites\" 60\n", {}, [&] {
        if (failedAt < 0 && log->Contains("retrying in")) failedAt = Now();
        if (shownAt < 0 && log->Contains("Main UI shown")) shownAt = Now();
    }));
    ASSERT_GE(failedAt, 0) << Errors();
    EXPECT_GE(shownAt - failedAt, 5.0);
    EXPECT_TRUE(log->Contains("The mod library is busy") || log->Contains("retrying in 5 s")) << Errors();
}

// A like where the preferences cannot be written: the toast says so and the heart stays empty.
TEST_F(FailureScenariosTest, ALikeThatCannotBeSavedShowsTheToastAndAnEmptyHeart) {
    StartApp();
    const std::string first = FirstEntryName();
    ASSERT_NO_FATAL_FAILURE(Play("wait-for text \"Favorites\" 60\nwait-for text \"" + first + "\" 30\nwait 3\n",
                                 [&] { return PictureShown(first); }));
    const fs::path preferences = data / "preferences.json";
    fs::remove(preferences);
    fs::create_directories(preferences / "in the way");  // unwritable, even as root
    // The detail screen shows once its own picture is decoded on a worker; then its slide.
    ASSERT_NO_FATAL_FAILURE(
        Play("tap text \"" + first + "\"\n", [&] { return Visible("AllUI/ItemScreen/Page/Like"); }));
    const std::string toast = "Could not save your favourite: the app cannot write to its data folder";
    ASSERT_NO_FATAL_FAILURE(Play("wait 0.5\ntap path \"AllUI/ItemScreen/Page/Like\"\n", [&] { return Shows(toast); }));
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
}

// The data folder deleted while the app runs: another tab still lists its entries with their
// pictures, a like is kept, and the log writes to a file of its own again.
TEST_F(FailureScenariosTest, TheDataFolderDeletedWhileTheAppRunsComesBack) {
    StartApp();
    ASSERT_NO_FATAL_FAILURE(
        Play("wait-for text \"Favorites\" 60\nwait-for text \"" + FirstEntryName() + "\" 30\nwait 2\n"));
    // A picture written meanwhile can refill the folder as it goes: until it is gone.
    for (std::error_code ec; fs::exists(data) && (fs::remove_all(data, ec), true);) {}
    auto categories = rig.Catalogue().at("elkoh6f").items().begin();
    ++categories;
    const std::string secondTab = categories.key();
    const std::string secondFirst = categories.value().at(0).at("-dl");
    const fs::path picture = data / PictureKey::CacheFileName(categories.value().at(0).at("w9a4g").get<std::string>());
    ASSERT_NO_FATAL_FAILURE(Play("tap text \"" + secondTab + "\"\nwait-for text \"" + secondFirst + "\" 10\n",
                                 [&] { return fs::exists(picture) && PictureShown(secondFirst); }));
    ASSERT_NO_FATAL_FAILURE(
        Play("tap text \"" + secondFirst + "\"\n", [&] { return Visible("AllUI/ItemScreen/Page/Like"); }));
    // The preferences and the log lines are written off the main thread: real work, waited for.
    const fs::path preferences = data / "preferences.json";
    ASSERT_NO_FATAL_FAILURE(Play("wait 0.5\ntap path \"AllUI/ItemScreen/Page/Like\"\n", [&] {
        return ReadText(preferences).find("LikeListBrant741") != std::string::npos && fs::exists(data / "modshelf.log");
    }));
    EXPECT_EQ(FavoriteManager::likedMods.size(), 1u) << Errors();
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".png") ++pictures;
    EXPECT_GT(pictures, 0u) << Errors();
    EXPECT_FALSE(log->Contains("Could not save your favourite")) << Errors();
}
