/*
 * Runs the whole app headless on a manual clock and drives it with tap scripts, while a storage
 * emulator in another process answers its requests. SetUp generates the content and starts the
 * emulator, Start builds a runtime over the data folder and loads the first scene, and Play steps
 * frames until a script has ended. The test then looks at files on disk, the favourites list,
 * recorded share requests and the cards on show. Start may be called again within a test: the data
 * folder carries over, while static state is cleared by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/MainManager.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/platform/ShareSheet.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"
#include "tools/sample_content/SampleContent.h"
#include "tests/support/RunUntil.h"

namespace fs = std::filesystem;
using modshelf::test::TempFolders;
using tools::sample_content::SampleContent;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The part of a card that the favourites check compares. The defaulted equality lets whole
// listings be compared as vectors, so order and count matter too.
struct Listed {
    std::string category;
    int index;
    int rating;
    bool isNew;
    bool operator==(const Listed&) const = default;
};

// The app as ./run starts it, over the sample content served by the storage emulator, driven by
// the scripted user: like two entries of two categories, download one and share it, read the
// guides, then start again and find the favourites.
class DetailFlowEndToEndTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it; members are destroyed in reverse
    // order, so the folders outlive the emulator that serves from them.
    TempFolders folders;
    fs::path content = folders.root / "content";
    fs::path storage = folders.root / "storage";
    std::unique_ptr<tools::testing::EmulatorProcess> emulator;
    nlohmann::ordered_json catalogue;
    std::unique_ptr<engine::Runtime> runtime;
    std::shared_ptr<engine::LogCapture> capture;
    engine::RecordingShareSheet* sheet = nullptr;

    void SetUp() override {
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        SampleContent::Generate(content);
        // Moves the served files out of the content folder, so the emulator's root is separate
        // from the install folder the app reads. The catalogue must be read from the new place.
        fs::rename(content / "storage", storage);
        std::ifstream in(storage / SampleContent::CataloguePath);
        catalogue = nlohmann::ordered_json::parse(in);
        emulator = std::make_unique<tools::testing::EmulatorProcess>(storage, folders.root / "emulator.log");
    }
    void TearDown() override {
        // The runtime goes before the static state its scenes use. The statics would otherwise
        // carry over into the next test in this process.
        runtime.reset();
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();
    }

    // A new process: the class-wide state starts afresh, the data folder stays.
    void Start() {
        runtime.reset();
        DropboxHelper::ResetForTests();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();

        engine::RuntimeOptions options;
        options.manualClock = true;
        options.headless = true;
        options.dataDir = folders.data.string();
        options.installDir = (content / "install").string();
        runtime = std::make_unique<engine::Runtime>(options);
        capture = std::make_shared<engine::LogCapture>();
        runtime->GetEngine().GetLog().AddSink(capture);
        // The emulator's address and keys have to be set before the loading scene starts, since
        // the app's first requests depend on them.
        auto& settings = runtime->GetSettings();
        settings.Set("AppKey", tools::testing::AppKey);
        settings.Set("AppSecret", tools::testing::AppSecret);
        settings.Set("RefreshToken", tools::testing::RefreshToken);
        settings.Set("ApiBase", emulator->Url());
        settings.Set("ContentBase", emulator->Url());
        sheet = &engine::RecordingShareSheet::Install(runtime->GetEngine());
        RegisterAppScenes(*runtime);
        runtime->GetEngine().LoadScene(LoadingSceneIndex);
    }

    // Plays a script with a millisecond of real time a frame, so that the emulator's answers
    // come in; `until`, when given, must hold before the script may end.
    void Play(const std::string& script, const std::function<bool()>& until = {}) {
        engine::ScriptRunner runner(*runtime, script);
        bool more = true;
        // Two conditions end the loop: the script has no more steps, and the caller's condition,
        // if given, holds. A download started by the last tap therefore still gets frames after
        // the script is over.
        modshelf::test::RunUntil([&] { return !more && (!until || until()); },
                                 [&] {
                                     runtime->StepFrame();
                                     if (more) more = runner.AfterFrame();
                                 },
                                 [&] { return runtime->GetEngine().Time(); });
        // A fatal assertion here leaves Play but not the test that called it, so the checks after
        // a failed Play still run.
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_FALSE(more) << "the script did not end in time";
        if (until) {
            ASSERT_TRUE(until()) << "the app did not get there in time";
        }
    }

    // Positions follow the order in the catalogue file, which ordered_json keeps; a plain json
    // object would sort the names. The position must be below the number of categories.
    std::string CategoryName(size_t position) {
        auto it = catalogue["elkoh6f"].begin();
        std::advance(it, position);
        return it.key();
    }
    const nlohmann::ordered_json& EntryOf(size_t category, size_t index) {
        auto it = catalogue["elkoh6f"].begin();
        std::advance(it, category);
        return it.value()[index];
    }
    // Reads the cards in the order the home screen holds them. Empty slots are skipped, so they do
    // not count as listed cards.
    std::vector<Listed> Listing() {
        std::vector<Listed> cards;
        for (auto& card : MainManager::MainInstance()->HomeManager()->instantiatedCards)
            if (card)
                cards.push_back(
                    {card->loaderPicture.cardCategory, card->loaderPicture.cardIndex, card->rating, card->IsNew});
        return cards;
    }
    bool Logged(const std::string& text) { return capture->Contains(text); }
};

}  // namespace

TEST_F(DetailFlowEndToEndTest, LikeDownloadShareReadTheGuidesAndFindTheFavouritesAfterARestart) {
    const std::string first = CategoryName(0), second = CategoryName(1);
    const auto& mod = EntryOf(1, 1);
    const std::string modName = mod["-dl"];
    const std::string filePath = mod["4mt5"];
    // The app stores a download under the last part of its catalogue path, whatever folders come
    // before it.
    const fs::path local = folders.data / "Downloads" / fs::path(filePath).filename();

    Start();
    // Likes the first card of the first listing, then the second card of the second category, and
    // opens that same second entry to download it. The script ends with the tap on Download, so
    // the log line given as the condition is what keeps the frames running until the file is
    // there.
    Play(
        "wait-for text \"Favorites\" 60\n"
        "wait-for text \"" +
            std::string(EntryOf(0, 0)["-dl"]) +
            "\" 10\n"
            "wait 1\n"
            "tap path \"AllUI/Grid/Content/Card/Like\"\n"
            "tap text \"" +
            second +
            "\"\n"
            "wait 1\n"
            "tap path \"AllUI/Grid/Content/Card#2/Like\"\n"
            "tap text \"" +
            modName +
            "\"\n"
            "wait-for text \"Download\" 5\n"
            "wait 1\n"
            "tap text \"Download\"\n",
        [&] { return Logged("Mod downloaded!.Z3318"); });
    EXPECT_EQ(ReadFile(local), ReadFile(storage / filePath));
    // Records stay in the order the hearts were tapped, each with its index in its category: 0 in
    // the first, 1 in the second. The file path is stored along with them.
    EXPECT_EQ(FavoriteManager::likedMods,
              (std::vector<LikeData>{{0, first, 2, true, std::string(EntryOf(0, 0)["4mt5"])},
                                     {1, second, 2, true, filePath}}));

    Play(
        "wait 1\n"
        "tap text \"Share\"\n"
        "tap text \"\xE2\x80\xB9 Back\"\n"
        "wait 1\n"
        "tap path \"AllUI/Header/Menu/GuidesButton\"\n"
        "wait-for text \"" +
        folders.data.string() +
        "/Downloads/\" 5\n"
        "quit\n");
    ASSERT_EQ(sheet->requests.size(), 1u);
    // The shared file is the local copy, while the subject is the entry's display name and not the
    // file name.
    EXPECT_EQ(sheet->requests[0].files, (std::vector<engine::ShareRequest::File>{{local.string(), ""}}));
    EXPECT_EQ(sheet->requests[0].subject, modName);

    // A record of the same entry twice, one made before a card knew its category and one past
    // the end of a category: none of them adds a card.
    std::string stored = runtime->GetPreferences().GetString("LikeListBrant741", "");
    // Drops the closing bracket of the stored JSON array, so that three more records can be
    // appended; the last literal closes it again. This works because two likes are already stored,
    // which makes the leading comma valid.
    stored.pop_back();
    stored += R"(,{"IndexQuill741":1,"CategoryQuill741":")" + second +
              R"(","RatingQuill741":0,"IsNewQuill741":false},)"
              R"({"IndexQuill741":0,"CategoryQuill741":"","RatingQuill741":1,"IsNewQuill741":false},)"
              R"({"IndexQuill741":9999,"CategoryQuill741":")" +
              first + R"(","RatingQuill741":1,"IsNewQuill741":false}])";
    runtime->GetPreferences().SetString("LikeListBrant741", stored);

    Start();
    Play(
        "wait-for text \"Favorites\" 60\n"
        "tap text \"Favorites\"\n"
        "wait 1\n"
        "quit\n");
    // Loading keeps the 2 real records and the 3 added ones; records that lead to no card are
    // passed over when cards are made, not removed from the list.
    EXPECT_EQ(FavoriteManager::likedMods.size(), 5u);
    // The second entry appears once, with rating 2 and the new mark of its first record; the later
    // duplicate with rating 0 changes nothing.
    EXPECT_EQ(Listing(), (std::vector<Listed>{{first, 0, 2, true}, {second, 1, 2, true}}));
}
