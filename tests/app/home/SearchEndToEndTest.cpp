/*
 * Drives the running app with scripts of taps, swipes and waits, and checks what it shows by
 * reading JSON dumps of its objects. SetUp generates sample content, reads its catalogue and
 * starts the app on it. A Play call then steps frames until its script ends, and the dump commands
 * woven into the script leave files that Read parses afterwards. The parts of the test share one
 * running app, so a later part starts from the tab, scroll position and downloads the earlier ones
 * left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/app/home/HomeTestKit.h"
#include "tools/sample_content/SampleContent.h"
#include "tests/support/RunUntil.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

// The ordered type keeps keys in file order, which the test needs to tell the last category. A
// file that was not written ends in a parse exception here, not in an empty result.
nlohmann::ordered_json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::ordered_json::parse(in);
}

// The result points into `dump`, so the dump must outlive it. The first node with exactly this
// path wins, and null means there is none.
const nlohmann::ordered_json* Node(const nlohmann::ordered_json& dump, const std::string& path) {
    for (const auto& node : dump["objects"])
        if (node["path"] == path) return &node;
    return nullptr;
}

bool Visible(const nlohmann::ordered_json& dump, const std::string& path) {
    const auto* node = Node(dump, path);
    return node && (*node)["visible"] == true;
}

// The texts of the visible objects whose path starts with `prefix` and ends with `suffix`.
std::vector<std::string> Texts(const nlohmann::ordered_json& dump, const std::string& prefix,
                               const std::string& suffix) {
    std::vector<std::string> texts;
    for (const auto& node : dump["objects"]) {
        std::string path = node["path"];
        // Objects without a text are left out before the key is read. A prefix ending in Card also
        // takes Card#2 and the like, so one call can gather the names of several cards.
        if (node["visible"] == true && node.contains("text") && path.starts_with(prefix) && path.ends_with(suffix))
            texts.push_back(node["text"]);
    }
    return texts;
}

// Members are destroyed in reverse order, so the runtime goes before the storage it was started
// with, and the folders go last.
class SearchEndToEndTest : public testing::Test {
protected:
    TempFolders folders;
    fs::path out = folders.root / "out";
    nlohmann::ordered_json catalogue;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<engine::Runtime> runtime;

    void SetUp() override {
        // The final 1 replaces a value already in the environment. This and the resets below come
        // before the runtime exists, so the app starts with them in place.
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        ResetDownloadStatics();
        // These are class-wide, so values from an earlier test in the same process would otherwise
        // still be there.
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        const fs::path content = folders.root / "content";
        tools::sample_content::SampleContent::Generate(content);
        // Read before the rename below, which moves this path away.
        catalogue = ReadJson(content / "storage" / tools::sample_content::SampleContent::CataloguePath);
        fs::rename(content / "storage", folders.root / "storage");
        storage = std::make_unique<Storage>(folders.root);
        runtime = std::make_unique<engine::Runtime>(AppRunOptions(folders, content / "install"));
        StartApp(*runtime, *storage);
        fs::create_directories(out);
    }

    // Plays a piece of script, frames with a millisecond of real time each so that the
    // emulator's answers come in; a real-time watchdog ends one that hangs.
    void Play(const std::string& script) {
        engine::ScriptRunner runner(*runtime, script);
        bool more = true;
        // AfterFrame runs once the frame has been stepped, and its false result ends the loop.
        // `more` starts true so that the script is not taken for finished before a frame has run.
        modshelf::test::RunUntil([&] { return !more; },
                                 [&] {
                                     runtime->StepFrame();
                                     more = runner.AfterFrame();
                                 },
                                 [&] { return runtime->GetEngine().Time(); });
        // A failed script is reported with its own message before the check for an unfinished one.
        // These assertions leave just this method, so the test body wraps its calls in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_TRUE(runner.Finished()) << "the script did not end in time";
    }
    // Gives the script line and writes nothing itself: the file appears when Play reaches the
    // line. The closing newline lets the result be joined with more commands.
    std::string Dump(const std::string& name) { return "dump " + (out / name).string() + "\n"; }
    nlohmann::ordered_json Read(const std::string& name) { return ReadJson(out / name); }

    // Frames until the file is whole in the downloads folder (and the app has noticed).
    void AwaitDownload(const std::string& file) {
        fs::path path = folders.data / "Downloads" / file;
        modshelf::test::RunUntil([&] { return fs::exists(path); }, [&] { runtime->StepFrame(); },
                                 [&] { return runtime->GetEngine().Time(); });
        ASSERT_TRUE(fs::exists(path)) << file;
        Play("wait 0.2\n");
    }
};

// The user's whole way through search and the downloads screen, through the scripted user.
TEST_F(SearchEndToEndTest, SwipeTheTabsSearchAcrossCategoriesDownloadTwoAndDeleteOne) {
    const auto& categories = catalogue["elkoh6f"];
    std::string lastCategory;
    // Each round overwrites the name, so the last key in file order stays.
    for (const auto& [name, entries] : categories.items()) lastCategory = name;

    // The tab row swiped to its end brings the last tab on screen, where a tap opens it.
    ASSERT_NO_FATAL_FAILURE(Play("wait-for text \"Rusty Pickup Truck\" 60\nwait 1\n" + Dump("home.json") +
                                 "scroll path \"AllUI/Tabs\" -3000 0 30\nwait 1\n" + Dump("swiped.json") +
                                 "tap text \"" + lastCategory + "\"\nwait 0.5\n"));
    // Gives the middle of the label across the screen: left 700 and width 100 give 750. The path
    // check keeps out the same text shown outside the tab row, and -1 for no match fails both
    // lower-bound checks below.
    auto tabX = [](const nlohmann::ordered_json& dump, const std::string& label) {
        for (const auto& node : dump["objects"])
            if (node.contains("text") && node["text"] == label && std::string(node["path"]).starts_with("AllUI/Tabs/"))
                return node["rect"][0].get<double>() + node["rect"][2].get<double>() / 2;
        return -1.0;
    };
    EXPECT_GT(tabX(Read("home.json"), lastCategory), 720) << "the last tab starts off screen";
    double swiped = tabX(Read("swiped.json"), lastCategory);
    EXPECT_GT(swiped, 0);
    EXPECT_LT(swiped, 720);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), lastCategory);

    // Search: the field takes the typing at once; "cafe" finds the entries that say "café" in
    // any category, as cards that open their detail screen.
    ASSERT_NO_FATAL_FAILURE(
        Play("tap path \"AllUI/Header/Menu/SearchButton\"\n"
             "type \"cafe\"\n"
             "wait-for text \"Caf\xC3\xA9 Racer Motorbike\" 5\nwait 1\n" +
             Dump("search.json") +
             "tap text \"Caf\xC3\xA9 Racer Motorbike\"\n"
             "wait-for path \"AllUI/ItemScreen/Page\" 5\nwait 1\n" +
             Dump("item.json") +
             "tap path \"AllUI/ItemScreen/Page/TopBar/Back\"\nwait 1\n"
             "tap path \"AllUI/SearchBar/SearchField/Clear\"\nwait 0.2\n" +
             Dump("cleared.json") + "key escape\nwait 0.5\n" + Dump("closed.json")));
    auto search = Read("search.json");
    std::vector<std::string> found = Texts(search, "AllUI/Grid/Content/Card", "/Name");
    int cafes = 0;
    for (const auto& [name, entries] : categories.items())
        for (const auto& entry : entries) {
            std::string text = entry["-dl"].get<std::string>() + " " + entry["t3o_"].get<std::string>();
            // Both spellings are looked for because find compares bytes and does not fold case; an
            // entry with both still counts once.
            if (text.find("caf\xC3\xA9") != std::string::npos || text.find("Caf\xC3\xA9") != std::string::npos) ++cafes;
        }
    EXPECT_GE(cafes, 2);
    EXPECT_EQ(found.size(), static_cast<size_t>(cafes));
    EXPECT_EQ(found.front(), "Caf\xC3\xA9 Racer Motorbike");
    EXPECT_EQ(Texts(search, "AllUI/SearchCount", "/Text"), std::vector<std::string>{std::to_string(cafes) + " mods"});
    EXPECT_EQ((*Node(Read("item.json"), "AllUI/ItemScreen/Page/Name"))["text"], "Caf\xC3\xA9 Racer Motorbike");
    auto cleared = Read("cleared.json");
    EXPECT_EQ((*Node(cleared, "AllUI/SearchBar/SearchField/Viewport/Text"))["text"], "");
    EXPECT_TRUE(Texts(cleared, "AllUI/Grid/Content/Card", "/Name").empty());
    // Escape closed the search onto the tab that was open.
    auto closed = Read("closed.json");
    EXPECT_FALSE(Visible(closed, "AllUI/SearchBar"));
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), lastCategory);

    // Two downloads, the later one first on the downloads screen; one deleted, its card's mark gone.
    const auto& vehicles = categories["Vehicles"];
    std::string first = vehicles[0]["-dl"], second = vehicles[1]["-dl"];
    // "packs/cars/red.zip" gives "red.zip". Without a slash rfind gives npos, and npos + 1 wraps
    // to 0, so the whole string is kept.
    auto fileOf = [](const nlohmann::ordered_json& entry) {
        std::string path = entry["4mt5"];
        return path.substr(path.rfind('/') + 1);
    };
    // The row was left swiped to its end, so it is swiped back before the Vehicles tab is tapped.
    ASSERT_NO_FATAL_FAILURE(
        Play("scroll path \"AllUI/Tabs\" 3000 0 30\nwait 1\ntap text \"Vehicles\"\n"
             "wait-for text \"" +
             first + "\" 5\nwait 1\ntap text \"" + first +
             "\"\n"
             "wait-for path \"AllUI/ItemScreen/Page\" 5\nwait 1\ntap text \"Download\"\n"));
    ASSERT_NO_FATAL_FAILURE(AwaitDownload(fileOf(vehicles[0])));
    // Starting this download after the first file is complete fixes their order for the check on
    // the downloads screen.
    ASSERT_NO_FATAL_FAILURE(Play("tap path \"AllUI/ItemScreen/Page/TopBar/Back\"\nwait 1\ntap text \"" + second +
                                 "\"\nwait-for path \"AllUI/ItemScreen/Page\" 5\nwait 1\ntap text \"Download\"\n"));
    ASSERT_NO_FATAL_FAILURE(AwaitDownload(fileOf(vehicles[1])));
    // Row with no number is the first row, which holds the later download, so Delete acts on
    // `second`. The second Delete tap answers the confirmation box the first one brings up.
    ASSERT_NO_FATAL_FAILURE(Play("tap path \"AllUI/ItemScreen/Page/TopBar/Back\"\nwait 1\n" + Dump("marked.json") +
                                 "tap path \"AllUI/Header/Menu/DownloadsButton\"\nwait 0.5\n" + Dump("downloads.json") +
                                 "tap path \"AllUI/DownloadsScreen/Scroll/Content/Row/Delete\"\nwait 0.3\n"
                                 "tap path \"AllUI/DownloadsScreen/ConfirmDelete/Box/Delete\"\nwait 0.5\n" +
                                 Dump("deleted.json") + "tap path \"AllUI/DownloadsScreen/TopBar/Back\"\nwait 1\n" +
                                 Dump("unmarked.json")));
    EXPECT_TRUE(Visible(Read("marked.json"), "AllUI/Grid/Content/Card/Picture/DownloadedMark"));
    EXPECT_TRUE(Visible(Read("marked.json"), "AllUI/Grid/Content/Card#2/Picture/DownloadedMark"));
    // The third card was not downloaded and shows that the mark is not simply on all cards.
    EXPECT_FALSE(Visible(Read("marked.json"), "AllUI/Grid/Content/Card#3/Picture/DownloadedMark"));
    EXPECT_EQ(Texts(Read("downloads.json"), "AllUI/DownloadsScreen/Scroll/Content/Row", "/Name"),
              (std::vector<std::string>{second, first}));
    EXPECT_EQ(Texts(Read("deleted.json"), "AllUI/DownloadsScreen/Scroll/Content/Row", "/Name"),
              std::vector<std::string>{first});
    EXPECT_FALSE(fs::exists(folders.data / "Downloads" / fileOf(vehicles[1])));
    EXPECT_TRUE(fs::exists(folders.data / "Downloads" / fileOf(vehicles[0])));
    EXPECT_TRUE(Visible(Read("unmarked.json"), "AllUI/Grid/Content/Card/Picture/DownloadedMark"));
    EXPECT_FALSE(Visible(Read("unmarked.json"), "AllUI/Grid/Content/Card#2/Picture/DownloadedMark"));

    // A search closed with its close control puts the tab back where it was scrolled.
    ASSERT_NO_FATAL_FAILURE(Play("scroll path \"AllUI/Grid\" 0 -700\nwait 1\n" + Dump("scrolled.json") +
                                 "tap path \"AllUI/Header/Menu/SearchButton\"\ntype \"pack\"\nwait 0.5\n"
                                 "tap path \"AllUI/SearchBar/CloseSearch\"\nwait 1\n" +
                                 Dump("back.json")));
    // Scrolling moves the content, so its top edge tells the scroll position: 700 down reads as
    // about -700.
    auto gridY = [](const nlohmann::ordered_json& dump) {
        return (*Node(dump, "AllUI/Grid/Content"))["rect"][1].get<double>();
    };
    // Checked first because, had the swipe done nothing, equal positions before and after the
    // search would prove nothing.
    EXPECT_NEAR(gridY(Read("scrolled.json")), -700, 1);
    EXPECT_NEAR(gridY(Read("back.json")), -700, 1);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Vehicles");
    EXPECT_EQ(Texts(Read("back.json"), "AllUI/Grid/Content/Card", "/Name").size(),
              Texts(Read("scrolled.json"), "AllUI/Grid/Content/Card", "/Name").size());
}

}  // namespace
