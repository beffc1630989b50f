// The detail screen as the user sees it, through the scripted user over the storage emulator.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/catalogue/Card.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/item/ItemScreen.h"
#include "tests/app/home/HomeTestKit.h"
#include "tests/support/PlayScript.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

using Rect = std::array<float, 4>;

// The script writes dumps of the screen as JSON files, and a test reads them back once the script
// has ended. Members are initialised in declaration order, so folders must stay above storage and
// out, which are built from its root.
class DetailScreenEndToEndTest : public ::testing::Test {
protected:
    TempFolders folders;
    Storage storage{folders.root};
    fs::path out = folders.root / "out";

    void SetUp() override {
        // Set before the test body builds its Runtime, so the app finds it in the environment from
        // the start; the final 1 replaces a value already there.
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        ResetDownloadStatics();
        // The open category, the favourites and the opened card are process-wide, so what an
        // earlier test left in them would carry over into this one.
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();
        fs::create_directories(out);
    }
    void TearDown() override {
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();
    }

    // The newline is part of the result, so the command can be joined straight to the script text
    // around it.
    std::string Dump(const std::string& name) const { return "dump " + (out / name).string() + "\n"; }
    // A dump that was never written leaves the stream without data, and parse then throws instead
    // of handing back an empty document.
    nlohmann::json Read(const std::string& name) const {
        std::ifstream in(out / name);
        return nlohmann::json::parse(in);
    }
    // The pointer leads into the dump that was passed in, so callers keep that dump in a named
    // local for as long as they use the node. Null means no object has this exact path.
    static const nlohmann::json* Node(const nlohmann::json& dump, const std::string& path) {
        for (const auto& node : dump["objects"])
            if (node["path"] == path) return &node;
        return nullptr;
    }
    // An object missing from the dump gives four zeros, not a failure.
    static Rect RectOf(const nlohmann::json& dump, const std::string& path) {
        const nlohmann::json* node = Node(dump, path);
        return node ? (*node)["rect"].get<Rect>() : Rect{};
    }
};

// Entries whose descriptions are longer than the detail screen shows at once.
std::vector<TestEntry> LongEntries(int count) {
    std::vector<TestEntry> entries = Entries("Cars", count);
    for (TestEntry& entry : entries) {
        std::string text;
        // The forty sentences form one paragraph without line breaks, and each carries the entry's
        // name, so the two descriptions differ.
        for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + " of " + entry.name + ". ";
        entry.description = text;
    }
    return entries;
}

// The viewport stays put while its child Content moves, so a test reads the scroll position by
// comparing the two rects.
constexpr const char* Scroll = "AllUI/ItemScreen/Page/DescriptionScroll";

}  // namespace

// A description scrolled down on one opening starts at the top at the next, of another entry
// or of the same one.
TEST_F(DetailScreenEndToEndTest, EachOpeningShowsTheDescriptionFromTheTop) {
    storage.WriteCatalogue({{"Cars", LongEntries(2)}});
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);
    // Taps only once the card's picture is there, then waits for the scroll view and a little
    // longer, so that the next step does not act on a screen still opening.
    auto open = [&](const std::string& card) {
        return "wait-for picture \"AllUI/Grid/Content/" + card + "/Picture\" 60\ntap path \"AllUI/Grid/Content/" +
               card + "\"\nwait-for path \"" + Scroll + "\" 10\nwait 1\n";
    };
    // Card is opened and scrolled, then Card#2 is opened, scrolled and opened again. So
    // another.json follows a scroll made on the other entry, and same.json one made on the same
    // entry.
    PlayToEnd(runtime, "wait-for text \"Cars 1\" 60\n" + open("Card") + "scroll path \"" + Scroll + "\" -400\nwait 1\n" +
                      Dump("scrolled.json") + "key back\nwait 1\n" + open("Card#2") + Dump("another.json") +
                      "scroll path \"" + Scroll + "\" -400\nwait 1\nkey back\nwait 1\n" + open("Card#2") +
                      Dump("same.json") + "quit\n");
    // A fatal failure inside a called function ends only that function. Without this return the
    // test would go on to read dumps that may not exist.
    if (HasFatalFailure()) return;
    const std::string content = std::string(Scroll) + "/Content";
    const auto scrolled = Read("scrolled.json");
    // Guards the checks below, which would pass without proving anything if the content had never
    // moved. Were both objects missing, this would compare 0 with -100 and fail as well.
    ASSERT_LT(RectOf(scrolled, content)[1], RectOf(scrolled, Scroll)[1] - 100) << "the drag did not scroll";
    for (const char* name : {"another.json", "same.json"}) {
        SCOPED_TRACE(name);
        const auto dump = Read(name);
        // Compared exactly, so even a small offset left from the earlier scroll fails.
        EXPECT_EQ(RectOf(dump, content)[1], RectOf(dump, Scroll)[1]);
    }
}

// Two mods whose files share a name, one downloaded; then its file cut short. Every screen
// tells the same: the detail screen's button, the card's mark and the downloads screen's list.
TEST_F(DetailScreenEndToEndTest, EveryScreenTellsTheSameOfWhatIsDownloaded) {
    std::vector<TestEntry> entries = Entries("Cars", 2);
    storage.WriteCatalogue({{"Cars", entries}});
    // Both entries start with the path "mods/x.zip", which is 10 characters long. Each pass
    // replaces the first one still in the text, so the first path in the list goes to "Cars 0" and
    // the second to "Cars 1".
    std::string catalogue = CatalogueJson({{"Cars", entries}});
    // "Cars 0" is the big mod of c4, "Cars 1" the small one of c0, both "m0.zip".
    for (const char* path : {"mods/c4/m0.zip", "mods/c0/m0.zip"})
        catalogue.replace(catalogue.find("mods/x.zip"), 10, path);
    storage.Write("catalogue/mods.json", catalogue);
    // The sizes differ, 50 KiB against 2 KiB, so one mod's file cannot pass for the other's by its
    // size.
    storage.Write("mods/c4/m0.zip", std::string(50 * 1024, 'b'));
    storage.Write("mods/c0/m0.zip", std::string(2 * 1024, 's'));
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);
    const std::string item = "AllUI/ItemScreen/Page/";
    auto open = [&](const std::string& card) {
        return "wait-for picture \"AllUI/Grid/Content/" + card + "/Picture\" 60\ntap path \"AllUI/Grid/Content/" +
               card + "\"\nwait-for path \"" + item + "Download\" 10\nwait 1\n";
    };
    // Only the first card's mod is downloaded. The script ends back on the grid, where each round
    // of the loop below begins.
    PlayToEnd(runtime, "wait-for text \"Cars 1\" 60\n" + open("Card") + "tap path \"" + item +
                      "Download\"\nwait-for text \"Downloaded\" 30\nkey back\nwait 1\n");
    if (HasFatalFailure()) return;

    struct Case {
        std::string label;
        bool bigDownloaded;  // after the step below
    };
    // Both rounds run in the same app, in this order: the second cuts the file the first has just
    // seen as downloaded, so every screen has to drop what it showed before.
    for (const Case& c : {Case{"shared-name", true}, Case{"cut-short", false}}) {
        SCOPED_TRACE(c.label);
        // Names that begin with a dot are skipped, so the kept record of the service's answer
        // still says 50 KiB while the mod itself shrinks to 25 KiB.
        if (!c.bigDownloaded) {
            // Cut to half of what the service reported, behind the app's back.
            for (const auto& file : fs::directory_iterator(folders.data / "Downloads"))
                if (file.path().filename().string().front() != '.') fs::resize_file(file.path(), 25 * 1024);
        }
        // Takes four dumps per round: the grid, both detail screens and the downloads list. The
        // label in their names keeps the second round from overwriting the first.
        PlayToEnd(runtime, "tap text \"Cars\"\nwait 1\n" + Dump(c.label + "-home.json") + open("Card") +
                          Dump(c.label + "-big.json") + "key back\nwait 1\n" + open("Card#2") +
                          Dump(c.label + "-small.json") +
                          "key back\nwait 1\ntap path \"AllUI/Header/Menu/DownloadsButton\"\n"
                          "wait-for path \"AllUI/DownloadsScreen\" 2\nwait 0.5\n" +
                          Dump(c.label + "-downloads.json") + "key back\nwait 1\n");
        if (HasFatalFailure()) return;
        auto caption = [&](const std::string& file) {
            const auto dump = Read(file);
            const nlohmann::json* node = Node(dump, item + "Download/Caption");
            return node ? node->value("text", "") : std::string("<none>");
        };
        EXPECT_EQ(caption(c.label + "-big.json"), c.bigDownloaded ? "Downloaded" : "Download");
        // The same in both rounds: the small mod shares a file name with the big one but was never
        // downloaded.
        EXPECT_EQ(caption(c.label + "-small.json"), "Download");
        const auto home = Read(c.label + "-home.json");
        // The slash after the card's name keeps "Card" from matching "Card#2". A card without a
        // mark counts as unmarked.
        auto marked = [&](const std::string& card) {
            for (const auto& node : home["objects"]) {
                const std::string path = node["path"];
                if (path.starts_with("AllUI/Grid/Content/" + card + "/") && path.ends_with("/DownloadedMark"))
                    return node["visible"].get<bool>();
            }
            return false;
        };
        EXPECT_EQ(marked("Card"), c.bigDownloaded);
        EXPECT_FALSE(marked("Card#2"));
        // Hidden rows are left out, and the whole list is compared, so a surplus row fails as
        // surely as a missing one.
        std::vector<std::string> listed;
        const auto downloads = Read(c.label + "-downloads.json");
        for (const auto& node : downloads["objects"]) {
            const std::string path = node["path"];
            if (path.starts_with("AllUI/DownloadsScreen/") && path.ends_with("/Row/Name") && node["visible"])
                listed.push_back(node["text"]);
        }
        EXPECT_EQ(listed, c.bigDownloaded ? std::vector<std::string>{"Cars 0"} : std::vector<std::string>{});
    }
}

// A download whose answer is slow to come: the button reads "Cancel" and the line "Starting…",
// and the user's press on Cancel stops it, leaving nothing in the downloads folder.
TEST_F(DetailScreenEndToEndTest, ADownloadUnderWayCanBeCancelledAndLeavesNothing) {
    storage.WriteCatalogue({{"Cars", Entries("Cars", 2)}});
    storage.Write("mods/x.zip", std::string(8 * 1024, 'm'));
    // Thirty seconds is far longer than the script needs to reach Cancel, so the download cannot
    // finish first.
    storage.AddFault({{"match", "/mods/*"}, {"delay_ms", 30000}});
    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);
    PlayToEnd(runtime,
         "wait-for text \"Cars 1\" 60\n"
         "wait-for picture \"AllUI/Grid/Content/Card/Picture\" 60\n"
         "tap path \"AllUI/Grid/Content/Card\"\n"
         "wait-for path \"AllUI/ItemScreen/Page/Download\" 10\nwait 1\n"
         "tap text \"Download\"\n"
         "wait-for text \"Cancel\" 5\n"
         "wait-for text \"Starting\u2026\" 5\n"
         "tap text \"Cancel\"\n"
         "wait-for text \"Download\" 10\n"
         "wait 1\n");
    if (HasFatalFailure()) return;
    const fs::path downloads = folders.data / "Downloads";
    // The folder may be absent, but if it exists it must be empty; each leftover is reported by
    // its path.
    if (fs::exists(downloads))
        for (const auto& entry : fs::directory_iterator(downloads)) ADD_FAILURE() << "left behind: " << entry.path();
    // The detail screen is still open, so this shows that the same button downloads normally after
    // a cancel.
    storage.ClearFaults();
    PlayToEnd(runtime, "tap text \"Download\"\nwait-for text \"Downloaded\" 30\n");
}
