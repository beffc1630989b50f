// A catalogue that changes between starts, through the scripted user over the storage
// emulator: each card shows its own picture after an insertion at the top, an unchanged
// catalogue is answered 304, a newer one after an offline start waits until the user takes it,
// and a mistyped member costs only itself.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/app/home/HomeTestKit.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

struct Shown {
    std::string name;
    int height = 0;      // of the card's texture; 0 without one
    bool liked = false;  // its heart filled
};

class ChangingCatalogueEndToEndTest : public ::testing::Test {
protected:
    TempFolders folders;
    Storage storage{folders.root};
    std::shared_ptr<engine::LogCapture> capture = std::make_shared<engine::LogCapture>();
    fs::path out = folders.root / "out";

    void SetUp() override {
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        fs::create_directories(out);
        std::ofstream(folders.install / "Resources" / "guide.json") << R"({"texts_list": ["Guides"]})";
    }

    // One start of the app over the data folder, playing `script` to its end; `until`, when
    // given, must hold before the app goes.
    void Start(const std::string& script, const std::function<bool()>& until = {}) {
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        engine::Runtime runtime(AppRunOptions(folders));
        runtime.GetEngine().GetLog().AddSink(capture);
        StartApp(runtime, storage);
        engine::ScriptRunner runner(runtime, script);
        bool more = true;
        modshelf::test::RunUntil([&] { return !more && (!until || until()); },
                                 [&] {
                                     runtime.StepFrame();
                                     if (more) more = runner.AfterFrame();
                                 },
                                 [&] { return runtime.GetEngine().Time(); });
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_FALSE(more) << "the script did not end in time";
        if (until) {
            ASSERT_TRUE(until()) << "the app did not get there in time";
        }
    }
    std::string Dump(const std::string& name) const { return "dump " + (out / name).string() + "\n"; }
    // Waits until the first `count` cards of the grid show their pictures, each a download or a
    // cache read on a worker: real work, given game time to spare.
    static std::string WaitForPictures(int count = kPicturesChecked) {
        std::string script;
        for (int card = 1; card <= count; ++card)
            script += "wait-for picture \"AllUI/Grid/Content/Card" + (card > 1 ? "#" + std::to_string(card) : "") +
                      "/Picture\" 600\n";
        return script;
    }
    static constexpr int kPicturesChecked = 4;

    // The cards of the grid in the dump that have their views, with their texture heights.
    std::vector<Shown> Cards(const std::string& name) const {
        std::ifstream in(out / name);
        const auto dump = nlohmann::json::parse(in);
        std::map<std::string, Shown> byCard;
        std::vector<std::string> order;
        for (const auto& node : dump["objects"]) {
            const std::string path = node["path"];
            if (path.rfind("AllUI/Grid/Content/Card", 0) != 0 || !node["visible"].get<bool>()) continue;
            const size_t slash = path.find('/', std::string("AllUI/Grid/Content/").size());
            if (slash == std::string::npos) continue;
            const std::string card = path.substr(0, slash), part = path.substr(slash + 1);
            if (byCard.try_emplace(card).second) order.push_back(card);
            if (part == "Name") byCard[card].name = node.value("text", "");
            if (part == "Picture" && node.contains("texture")) byCard[card].height = node["texture"]["height"];
            if (part == "Like") byCard[card].liked = node.value("sprite", "") == "heart-filled";
        }
        std::vector<Shown> cards;
        for (const auto& card : order)
            if (!byCard[card].name.empty()) cards.push_back(byCard[card]);
        return cards;
    }
    std::string LocalCatalogue() const {
        std::ifstream in(folders.data / "QuillJsonFile", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Pictures as Storage::WriteCatalogue makes them: the height is 10 + the entry's first position.
const std::vector<TestCategory> kFirst = {{"Cars", Entries("Cars", 6)}, {"Maps", Entries("Maps", 2)}};
const TestEntry kNewCar{"New car", "Just in", "pictures/new-car.png"};
constexpr int kNewCarHeight = 40;

std::string WithNewCarOnTop() {
    auto cars = Entries("Cars", 6);
    cars.insert(cars.begin(), kNewCar);
    return CatalogueJson({{"Cars", cars}, {"Maps", Entries("Maps", 2)}});
}

// Each card shows the picture of the entry whose name it shows.
void ExpectOwnPictures(const std::vector<Shown>& cards, size_t atLeast) {
    size_t withPicture = 0;
    for (const Shown& card : cards) {
        if (card.height == 0) continue;
        ++withPicture;
        const int expected = card.name == kNewCar.name ? kNewCarHeight : 10 + std::stoi(card.name.substr(5));
        EXPECT_EQ(card.height, expected) << card.name;
    }
    EXPECT_GE(withPicture, atLeast) << [&] {
        std::string listed;
        for (const Shown& card : cards) listed += card.name + ":" + std::to_string(card.height) + " ";
        return listed;
    }();
}

}  // namespace

TEST_F(ChangingCatalogueEndToEndTest, AfterAnInsertionAtTheTopEveryCardShowsItsOwnPictureAndAnUnchangedCatalogueIs304) {
    storage.WriteCatalogue(kFirst);
    Start("wait-for text \"Cars 5\" 60\n" + WaitForPictures() + Dump("first.json"));
    ExpectOwnPictures(Cards("first.json"), kPicturesChecked);
    const fs::path oldTop = folders.data / PictureKey::CacheFileName("pictures/Cars/0.png");
    ASSERT_TRUE(fs::exists(oldTop));

    // The publisher adds a mod at the top of the category.
    storage.Write("catalogue/mods.json", WithNewCarOnTop());
    storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
    Start("wait-for text \"New car\" 60\n" + WaitForPictures() + Dump("second.json"));
    const auto second = Cards("second.json");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].name, "New car");
    ExpectOwnPictures(second, kPicturesChecked);
    // The old top entry's picture moved down with it: one file, kept, fetched once.
    EXPECT_TRUE(fs::exists(oldTop));
    EXPECT_EQ(storage.Requests("/pictures/Cars/0.png"), 1);

    // Nothing changed since: the service answers 304 and the app rewrites nothing.
    const auto written = fs::last_write_time(folders.data / "QuillJsonFile");
    const std::string etag = RunCatalogue::ReadETag((folders.data / "QuillJsonFile").string());
    ASSERT_FALSE(etag.empty());
    capture->Clear();
    const auto unchanged = [&] { return capture->Contains("Catalogue unchanged on the storage service (304)"); };
    Start("wait-for text \"New car\" 60\n" + WaitForPictures() + Dump("third.json"), unchanged);
    EXPECT_TRUE(capture->Contains("Catalogue unchanged on the storage service (304)"));
    EXPECT_EQ(fs::last_write_time(folders.data / "QuillJsonFile"), written);
    EXPECT_EQ(RunCatalogue::ReadETag((folders.data / "QuillJsonFile").string()), etag);
    EXPECT_EQ(LocalCatalogue(), WithNewCarOnTop());
    ExpectOwnPictures(Cards("third.json"), kPicturesChecked);
}

TEST_F(ChangingCatalogueEndToEndTest, ANewerCatalogueAfterAnOfflineStartWaitsUntilTheButtonSwitchesEveryReader) {
    storage.WriteCatalogue(kFirst);
    Start("wait-for text \"Cars 5\" 60\n");

    // The next start finds the service down at first; by its retry the catalogue has changed.
    storage.Write("catalogue/mods.json", WithNewCarOnTop());
    storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
    storage.AddFault({{"match", "/catalogue/*"}, {"status", 503}, {"count", 1}});
    Start(
        "wait-for text \"Catalogue could not be updated\" 60\n"
        "wait-for text \"New mods are available\" 60\n" +
        WaitForPictures() + Dump("offline.json") +
        "tap text \"Show\"\n"
        "wait-for text \"New car\" 10\n" +
        WaitForPictures() + Dump("switched.json"));
    // Before the switch the listing and its pictures are the earlier catalogue's, all of them.
    const auto offline = Cards("offline.json");
    ASSERT_FALSE(offline.empty());
    EXPECT_EQ(offline[0].name, "Cars 0");
    ExpectOwnPictures(offline, kPicturesChecked);
    EXPECT_FALSE(capture->Contains("No entry"));
    // After it, every reader has the new one: names, pictures, and the local file.
    const auto switched = Cards("switched.json");
    ASSERT_FALSE(switched.empty());
    EXPECT_EQ(switched[0].name, "New car");
    ExpectOwnPictures(switched, kPicturesChecked);
    EXPECT_EQ(LocalCatalogue(), WithNewCarOnTop());
    EXPECT_FALSE(fs::exists(folders.data / "QuillJsonFile.next"));
}

TEST_F(ChangingCatalogueEndToEndTest, AMistypedNameShowsAsItsTextAndTheOtherEntriesShowAsEver) {
    storage.WriteCatalogue(kFirst);
    std::string text = CatalogueJson(kFirst);
    const std::string name = "\"-dl\":\"Cars 1\"";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(), "\"-dl\":42");
    storage.Write("catalogue/mods.json", text);
    Start("wait-for text \"Cars 5\" 60\nwait-for text \"42\" 5\nwait 1\n" + Dump("mistyped.json") + "quit\n");
    const auto cards = Cards("mistyped.json");
    ASSERT_GE(cards.size(), 3u);
    EXPECT_EQ(cards[0].name, "Cars 0");
    EXPECT_EQ(cards[1].name, "42");
    EXPECT_EQ(cards[2].name, "Cars 2");
    EXPECT_TRUE(capture->Contains("category \"Cars\" entry 1 member \"-dl\" is a number, read as the text \"42\""));
}

// A first start from a catalogue with a malformed entry of each kind shows everything else:
// each bad entry or category is skipped with a warning, and broken text reads as U+FFFD.
TEST_F(ChangingCatalogueEndToEndTest, MalformedEntriesCostOnlyThemselvesAtAFirstStart) {
    storage.WriteCatalogue(kFirst);
    std::string text = CatalogueJson(kFirst);
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    const std::string entry1 = text.substr(text.find(R"({"t3o_":"About Cars 1")"));
    replace(entry1.substr(0, entry1.find('}') + 1), R"("Cars 1")");
    replace(R"("About Cars 2")", "\"About Cars 2 \xff\"");
    replace(R"("About Cars 3")", R"("About Cars 3 \ud83d")");
    replace(R"({"t3o_":"About Cars 4")",
            R"({"x":)" + std::string(2000, '[') + std::string(2000, ']') + R"(,"t3o_":"About Cars 4")");
    replace(R"({"elkoh6f":{)", R"({"elkoh6f":{"Broken":{"-dl":"x"},)");
    storage.Write("catalogue/mods.json", text);

    Start("wait-for text \"Cars 5\" 60\nwait 1\n" + Dump("malformed.json") + "quit\n");
    const auto cards = Cards("malformed.json");
    std::vector<std::string> names;
    for (const Shown& card : cards) names.push_back(card.name);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"Cars 0", "Cars 2", "Cars 3", "Cars 5"}));
    std::ifstream in(out / "malformed.json");
    const std::string dump(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(dump.find("About Cars 2 \xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(dump.find("About Cars 3 \xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(dump.find("Broken"), std::string::npos) << "a category that is no array has a tab";
    for (const char* warning : {R"(category "Broken" is an object, not an array; skipped)",
                                R"(category "Cars" entry 1 is a string, not an object; skipped)",
                                R"(category "Cars" entry 4 nested more than 1023 levels deep; skipped)",
                                R"(category "Cars" entry 3 member "t3o_" holds an unpaired surrogate escape)",
                                R"(category "Cars" entry 2 member "t3o_" held invalid UTF-8)"})
        EXPECT_TRUE(capture->Contains(warning)) << warning;
    EXPECT_FALSE(capture->Contains("damaged"));
}

// A name and a description of a megabyte each show their start in their card, cut with an
// ellipsis, and the first screen comes as for any catalogue.
TEST_F(ChangingCatalogueEndToEndTest, AMegabyteNameAndDescriptionShowTheirStartInTheirCard) {
    storage.WriteCatalogue(kFirst);
    std::string text = CatalogueJson(kFirst);
    const std::string longName = "Long" + std::string(1 << 20, 'W');
    std::string longDescription;
    while (longDescription.size() < (1u << 20)) longDescription += "a rather long description ";
    for (const auto& [from, to] : {std::pair{std::string(R"("Cars 0")"), '"' + longName + '"'},
                                   std::pair{std::string(R"("About Cars 0")"), '"' + longDescription + '"'}}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    storage.Write("catalogue/mods.json", text);

    Start("wait-for text \"Cars 5\" 60\nwait 1\n" + Dump("long.json") + "quit\n");
    std::ifstream in(out / "long.json");
    const auto dump = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto& node : dump["objects"]) {
        const std::string path = node["path"];
        if (path != "AllUI/Grid/Content/Card/Name" && path != "AllUI/Grid/Content/Card/Description") continue;
        ++checked;
        EXPECT_EQ(node["text"], path.ends_with("Name") ? longName : longDescription);
        // The ink stays inside the label's box: the start of the text, cut to the lines it holds.
        ASSERT_TRUE(node.contains("textRect")) << path;
        const auto& rect = node["rect"];
        const auto& ink = node["textRect"];
        EXPECT_GT(ink[3].get<double>(), 0) << path;
        EXPECT_LE(ink[3].get<double>(), rect[3].get<double>() + 2) << path;
        EXPECT_LE(ink[2].get<double>(), rect[2].get<double>() + 2) << path;
    }
    EXPECT_EQ(checked, 2);
}

// The same document with a file of its own for every entry, named after the entry.
std::string WithOwnFiles(std::string text) {
    const std::string shared = R"("4mt5":"mods/x.zip")";
    size_t at = 0;
    while ((at = text.find(shared, at)) != std::string::npos) {
        const size_t nameStart = text.rfind(R"("-dl":")", at) + 7;
        const std::string name = text.substr(nameStart, text.find('"', nameStart) - nameStart);
        const std::string own = R"("4mt5":"mods/)" + name + R"(.zip")";
        text.replace(at, shared.size(), own);
        at += own.size();
    }
    return text;
}

TEST_F(ChangingCatalogueEndToEndTest, AFavouriteFollowsItsModDownTheCategoryAndItsListingOpensIt) {
    storage.WriteCatalogue(kFirst);
    storage.Write("catalogue/mods.json", WithOwnFiles(CatalogueJson(kFirst)));
    // Likes the second card, "Cars 1".
    Start("wait-for text \"Cars 5\" 60\nwait 2\ntap path \"AllUI/Grid/Content/Card#2/Like\"\nwait 1\nquit\n");
    ASSERT_EQ(FavoriteManager::likedMods.size(), 1u);
    EXPECT_EQ(FavoriteManager::likedMods[0].FilePath, "mods/Cars 1.zip");

    // A new mod comes on top: "Cars 1" now stands at position 2.
    storage.Write("catalogue/mods.json", WithOwnFiles(WithNewCarOnTop()));
    storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
    Start(
        "wait-for text \"New car\" 60\n"
        "wait 1\n"
        "tap text \"Favorites\"\n"
        "wait-for text \"Cars 1\" 10\n" +
        WaitForPictures(1) + Dump("favourites.json") +
        "tap text \"Cars 1\"\n"
        "wait-for text \"About Cars 1\" 10\n"
        "wait-for text \"Download\" 30\n"
        "quit\n");
    const auto cards = Cards("favourites.json");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].name, "Cars 1");
    EXPECT_EQ(cards[0].height, 11);  // its own picture
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Favorites");
}

// A favourite follows its mod into another category, and through a renamed one: the favourites
// tab lists it, and its card where it stands now shows it liked.
TEST_F(ChangingCatalogueEndToEndTest, AFavouriteFollowsItsModIntoAnotherCategoryOrARenamedOne) {
    storage.WriteCatalogue(kFirst);
    storage.Write("catalogue/mods.json", WithOwnFiles(CatalogueJson(kFirst)));
    Start("wait-for text \"Cars 5\" 60\nwait 2\ntap path \"AllUI/Grid/Content/Card#2/Like\"\nwait 1\nquit\n");
    ASSERT_EQ(FavoriteManager::likedMods.size(), 1u);

    const std::vector<TestEntry> cars = Entries("Cars", 6);
    std::vector<TestEntry> carsWithout = cars, mapsWith = Entries("Maps", 2);
    carsWithout.erase(carsWithout.begin() + 1);
    mapsWith.push_back(cars[1]);
    struct Case {
        std::string label;
        std::vector<TestCategory> catalogue;
        std::string tab;  // where "Cars 1" stands now
    };
    const std::vector<Case> cases = {
        {"moved", {{"Cars", carsWithout}, {"Maps", mapsWith}}, "Maps"},
        {"renamed", {{"Autos", cars}, {"Maps", Entries("Maps", 2)}}, "Autos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        storage.Write("catalogue/mods.json", WithOwnFiles(CatalogueJson(c.catalogue)));
        Start("wait-for text \"" + c.tab +
              "\" 60\nwait 1\ntap text \"Favorites\"\nwait-for text \"Cars 1\" 10\nwait 2\n" +
              Dump(c.label + "-favourites.json") + "tap text \"" + c.tab + "\"\nwait-for text \"Cars 1\" 10\nwait 2\n" +
              Dump(c.label + "-tab.json") + "quit\n");
        if (HasFatalFailure()) return;
        const auto favourites = Cards(c.label + "-favourites.json");
        ASSERT_EQ(favourites.size(), 1u);
        EXPECT_EQ(favourites[0].name, "Cars 1");
        EXPECT_TRUE(favourites[0].liked);
        for (const Shown& card : Cards(c.label + "-tab.json"))
            EXPECT_EQ(card.liked, card.name == "Cars 1") << card.name;
    }
}

// The notice over the grid takes the taps on it, whatever it says: a tap on its text or its
// icon opens no card beneath, though that card shows its picture; and the user can put the
// notice away.
TEST_F(ChangingCatalogueEndToEndTest, TheNoticeTakesTheTapsOnItAndCanBeDismissed) {
    storage.WriteCatalogue(kFirst);
    Start("wait-for text \"Cars 5\" 60\nwait 1\nquit\n");
    struct Case {
        std::string label;
        std::string text;
        bool newer;  // a newer catalogue comes at the retry; else the service stays down
    };
    const std::vector<Case> cases = {
        {"offline", "Catalogue could not be updated", false},
        {"newer", std::string(JsonDropBoxDownload::NewerCatalogueText), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        storage.ClearFaults();
        if (c.newer) {
            storage.Write("catalogue/mods.json", WithNewCarOnTop());
            storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
            storage.AddFault({{"match", "/catalogue/*"}, {"status", 503}, {"count", 1}});
        } else {
            storage.AddFault({{"match", "/catalogue/*"}, {"status", 503}});
        }
        // On its text and on its icon, which lies over a card here.
        Start("wait-for text \"" + c.text + "\" 60\nwait-for text \"Cars 3\" 10\nwait 8\ntap text \"" + c.text +
              "\"\nwait 1\ntap path \"AllUI/OfflineNotice/Icon\"\nwait 1\n" + Dump(c.label + "-tapped.json") +
              "tap path \"AllUI/OfflineNotice/Dismiss\"\nwait 0.5\n" + Dump(c.label + "-dismissed.json") + "quit\n");
        if (HasFatalFailure()) return;
        std::ifstream in(out / (c.label + "-tapped.json"));
        const auto tapped = nlohmann::json::parse(in);
        std::array<float, 4> icon{};
        for (const auto& node : tapped["objects"])
            if (node["path"] == "AllUI/OfflineNotice/Icon") icon = node["rect"].get<std::array<float, 4>>();
        const float x = icon[0] + icon[2] / 2, y = icon[1] + icon[3] / 2;
        bool overPicture = false;
        for (const auto& node : tapped["objects"]) {
            const std::string path = node["path"];
            if (path.starts_with("AllUI/Grid/Content/Card") && path.ends_with("/Picture") && node.contains("texture")) {
                const auto r = node["rect"].get<std::array<float, 4>>();
                // The card's picture or the texts under it: the whole card opens it.
                if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3] + 200) overPicture = true;
            }
            if (path.starts_with("AllUI/ItemScreen/") && node.value("text", "").starts_with("About"))
                ADD_FAILURE() << "the tap opened " << node["text"];
        }
        EXPECT_TRUE(overPicture) << "no card showing its picture lies under the notice's icon";

        std::ifstream again(out / (c.label + "-dismissed.json"));
        const auto dismissed = nlohmann::json::parse(again);
        for (const auto& node : dismissed["objects"])
            if (node["path"] == "AllUI/OfflineNotice") EXPECT_FALSE(node["visible"].get<bool>());
    }
}
