#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/catalogue/SHAKAL.h"
#include "app/catalogue/MainManager.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureStore.h"
#include "tests/app/home/HomeTestKit.h"
#include "tools/sample_content/SampleContent.h"
#include "tests/support/PlayScript.h"
#include "tests/support/RunUntil.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

nlohmann::ordered_json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::ordered_json::parse(in);
}

const nlohmann::ordered_json* Node(const nlohmann::ordered_json& dump, const std::string& path) {
    for (const auto& node : dump["objects"])
        if (node["path"] == path) return &node;
    return nullptr;
}

}  // namespace

// The app as ./run starts it, with the sample content served by the storage emulator, driven
// by the scripted user through the runtime's own pointer path.
TEST(HomeEndToEndTest, TheSampleCatalogueShowsWithItsOwnPicturesAndTabsThroughTheScriptedUser) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    ResetDownloadStatics();
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();

    TempFolders folders;
    const fs::path content = folders.root / "content";
    tools::sample_content::SampleContent::Generate(content);
    const nlohmann::ordered_json catalogue =
        ReadJson(content / "storage" / tools::sample_content::SampleContent::CataloguePath);
    fs::rename(folders.root / "content" / "storage", folders.root / "storage");
    Storage storage(folders.root);  // serves root/storage

    engine::Runtime runtime(AppRunOptions(folders, content / "install", /*graphics=*/true));
    StartApp(runtime, storage);

    const fs::path out = folders.root / "out";
    fs::create_directories(out);
    const std::string opening =
        "wait-for text \"Favorites\" 60\n"
        "wait-for text \"Rusty Pickup Truck\" 10\n";
    std::string script =
        "wait 1\n"
        "dump " +
        (out / "home.json").string() + "\n";
    // Mesa's software renderer gives GL everywhere the suite runs; a missing GL is a failure.
    ASSERT_TRUE(runtime.CanDraw()) << runtime.GraphicsError();
    script += "screenshot " + (out / "home.png").string() + "\n";
    script +=
        "tap text \"Maps\"\n"
        "wait 1\n"
        "scroll path \"AllUI/Grid\" -500\n"
        "wait 1\n"
        "dump " +
        (out / "maps.json").string() +
        "\n"
        "quit\n";
    // Frames with a millisecond of real time each, so that the emulator's answers come in.
    auto play = [&](const std::string& text) {
        const Played played = PlayScript(runtime, text);
        EXPECT_FALSE(played.failed) << played.error;
        return played.over;
    };
    ASSERT_TRUE(play(opening)) << "the home screen did not show in time";
    // The pictures are real work (downloads, decoding on workers): the dump waits for the six on screen.
    auto picturesShown = [] {
        size_t shown = 0;
        if (MainManager* main = MainManager::MainInstance())
            if (HomeScreenManager* home = main->HomeManager())
                for (auto& card : home->instantiatedCards)
                    if (card && card->loaderPicture.HasPicture()) ++shown;
        return shown;
    };
    ASSERT_TRUE(modshelf::test::RunUntil([&] { return picturesShown() >= 6; }, [&] { runtime.StepFrame(); },
                                         [&] { return runtime.GetEngine().Time(); }))
        << picturesShown() << " pictures shown";
    ASSERT_TRUE(play(script));
    ASSERT_TRUE(runtime.GetEngine().QuitRequested()) << "the script did not end in time";

    // The tab row: the favourites, then the categories in the document's order.
    const nlohmann::ordered_json home = ReadJson(out / "home.json");
    std::vector<std::string> tabs;
    for (const auto& node : home["objects"]) {
        std::string path = node["path"];
        if (path.rfind("AllUI/Tabs/Content/Tab", 0) == 0 && path.ends_with("/Label")) tabs.push_back(node["text"]);
    }
    std::vector<std::string> expected = {"Favorites"};
    for (const auto& [name, entries] : catalogue["elkoh6f"].items()) expected.push_back(name);
    EXPECT_EQ(tabs, expected);

    // Every card on screen shows its own entry's texts and picture, PKM containers as ETC2.
    engine::gfx::TextureStore store;
    const auto& vehicles = catalogue["elkoh6f"].begin().value();
    int shown = 0;
    for (size_t j = 0; j < vehicles.size(); ++j) {
        // Every entry has its card; those near the screen have their views.
        std::string card = "AllUI/Grid/Content/Card" + (j ? "#" + std::to_string(j + 1) : std::string());
        ASSERT_NE(Node(home, card), nullptr) << card;
        const nlohmann::ordered_json* name = Node(home, card + "/Name");
        if (!name) continue;
        EXPECT_EQ((*name)["text"], vehicles[j]["-dl"]);
        const nlohmann::ordered_json* picture = Node(home, card + "/Picture");
        ASSERT_NE(picture, nullptr);
        if (!picture->contains("texture")) continue;
        ++shown;
        auto served = storage.Read(vehicles[j]["w9a4g"].get<std::string>());
        engine::gfx::TextureRef texture = SHAKAL::CreateTexture(store, &served);
        EXPECT_EQ((*picture)["texture"]["width"], texture->Width()) << card;
        EXPECT_EQ((*picture)["texture"]["height"], texture->Height()) << card;
        EXPECT_EQ((*picture)["texture"]["format"], std::string(engine::gfx::TextureFormatName(texture->Format())))
            << card;
        EXPECT_EQ(Node(home, card + "/Picture/NewBadge")->at("visible"), j < 3) << card;
    }
    EXPECT_EQ(shown, 6);

    // The tab pressed through the pointer path shows its own category, scrolled by the drag.
    const nlohmann::ordered_json maps = ReadJson(out / "maps.json");
    const auto& mapEntries = catalogue["elkoh6f"]["Maps"];
    EXPECT_EQ((*Node(maps, "AllUI/Grid/Content/Card/Name"))["text"], mapEntries[0]["-dl"]);
    EXPECT_EQ(Node(maps, "AllUI/Grid/Content/Card#" + std::to_string(mapEntries.size() + 1)), nullptr);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Maps");
    EXPECT_GT(fs::file_size(out / "home.png"), 10000u);
}
