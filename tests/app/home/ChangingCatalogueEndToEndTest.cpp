// A catalogue that changes between starts, through the scripted user over the storage
// emulator: each card shows its own picture after an insertion at the top, an unchanged
// catalogue is answered 304, a newer one after an offline start waits until the user takes it,
// and a mistyped member costs only itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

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
    int height = 0;  // of the card's texture; 0 without one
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

    // One start of the app over the data folder, playing `script` to its end.
    void Start(const std::string& script) {
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        engine::Runtime runtime(AppRunOptions(folders));
        runtime.GetEngine().GetLog().AddSink(capture);
        StartApp(runtime, storage);
        engine::ScriptRunner runner(runtime, script);
        // Frames with two milliseconds of real time each, so that the emulator's answers come in
        // within the game time the scripts wait on a busy machine too.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!runtime.GetEngine().QuitRequested() && std::chrono::steady_clock::now() < deadline) {
            runtime.StepFrame();
            if (!runner.AfterFrame()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_TRUE(runtime.GetEngine().QuitRequested()) << "the script did not end in time";
    }
    std::string Dump(const std::string& name) const { return "dump " + (out / name).string() + "\n"; }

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
    Start("wait-for text \"Cars 5\" 60\nwait 8\n" + Dump("first.json") + "quit\n");
    ExpectOwnPictures(Cards("first.json"), 4);
    const fs::path oldTop = folders.data / PictureKey::CacheFileName("pictures/Cars/0.png");
    ASSERT_TRUE(fs::exists(oldTop));

    // The publisher adds a mod at the top of the category.
    storage.Write("catalogue/mods.json", WithNewCarOnTop());
    storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
    Start("wait-for text \"New car\" 60\nwait 8\n" + Dump("second.json") + "quit\n");
    const auto second = Cards("second.json");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].name, "New car");
    ExpectOwnPictures(second, 4);
    // The old top entry's picture moved down with it: one file, kept, fetched once.
    EXPECT_TRUE(fs::exists(oldTop));
    EXPECT_EQ(storage.Requests("/pictures/Cars/0.png"), 1);

    // Nothing changed since: the service answers 304 and the app rewrites nothing.
    const auto written = fs::last_write_time(folders.data / "QuillJsonFile");
    const std::string etag = RunCatalogue::ReadETag((folders.data / "QuillJsonFile").string());
    ASSERT_FALSE(etag.empty());
    capture->Clear();
    Start("wait-for text \"New car\" 60\nwait 8\n" + Dump("third.json") + "quit\n");
    EXPECT_TRUE(capture->Contains("Catalogue unchanged on the storage service (304)"));
    EXPECT_EQ(fs::last_write_time(folders.data / "QuillJsonFile"), written);
    EXPECT_EQ(RunCatalogue::ReadETag((folders.data / "QuillJsonFile").string()), etag);
    EXPECT_EQ(LocalCatalogue(), WithNewCarOnTop());
    ExpectOwnPictures(Cards("third.json"), 4);
}

TEST_F(ChangingCatalogueEndToEndTest, ANewerCatalogueAfterAnOfflineStartWaitsUntilTheButtonSwitchesEveryReader) {
    storage.WriteCatalogue(kFirst);
    Start("wait-for text \"Cars 5\" 60\nwait 1\nquit\n");

    // The next start finds the service down at first; by its retry the catalogue has changed.
    storage.Write("catalogue/mods.json", WithNewCarOnTop());
    storage.Write(kNewCar.img, PngOf(30, kNewCarHeight, 0xcc3333ffu));
    storage.AddFault({{"match", "/catalogue/*"}, {"status", 503}, {"count", 1}});
    Start(
        "wait-for text \"Catalogue could not be updated\" 60\n"
        "wait-for text \"New mods are available\" 60\n"
        "wait 8\n" +
        Dump("offline.json") +
        "tap text \"Show\"\n"
        "wait-for text \"New car\" 10\n"
        "wait 8\n" +
        Dump("switched.json") + "quit\n");
    // Before the switch the listing and its pictures are the earlier catalogue's, all of them.
    const auto offline = Cards("offline.json");
    ASSERT_FALSE(offline.empty());
    EXPECT_EQ(offline[0].name, "Cars 0");
    ExpectOwnPictures(offline, 4);
    EXPECT_FALSE(capture->Contains("No entry"));
    // After it, every reader has the new one: names, pictures, and the local file.
    const auto switched = Cards("switched.json");
    ASSERT_FALSE(switched.empty());
    EXPECT_EQ(switched[0].name, "New car");
    ExpectOwnPictures(switched, 4);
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
        "wait-for text \"Cars 1\" 10\n"
        "wait 8\n" +
        Dump("favourites.json") +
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
