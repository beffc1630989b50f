/*
 * Starts the whole app headlessly over an emulated storage service whose catalogue holds four
 * cards with oversized texts, then measures what the home screen laid out. A script waits for the
 * screen, writes its object tree to a JSON file and quits. The test reads that file back, groups
 * visible nodes under their card by path, and compares rectangles. It inspects no live objects, so
 * the checks depend on the script having reached its dump.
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
#include "tests/support/RunUntil.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

// Lengths are counted in characters by the caller, since size() would count UTF-8 bytes and a
// Cyrillic letter takes two. Whole pieces are added until the length is reached, so the result can
// run over: 400 with a piece of 39 gives 11 pieces, 429 characters. pieceCharacters must not be
// zero, or the loop would not end.
std::string Repeat(const std::string& piece, size_t characters, size_t pieceCharacters) {
    std::string out;
    for (size_t n = 0; n < characters; n += pieceCharacters) out += piece;
    return out;
}

// Rectangles are [x, y, width, height]. The slack widens the outer one on all four sides: with x
// 10, width 100 and slack 0.5, the inner may span 9.5 to 110.5.
bool Inside(const nlohmann::json& inner, const nlohmann::json& outer, float slack = 0.5f) {
    return inner[0].get<float>() >= outer[0].get<float>() - slack &&
           inner[1].get<float>() >= outer[1].get<float>() - slack &&
           inner[0].get<float>() + inner[2].get<float>() <= outer[0].get<float>() + outer[2].get<float>() + slack &&
           inner[1].get<float>() + inner[3].get<float>() <= outer[1].get<float>() + outer[3].get<float>() + slack;
}

}  // namespace

// Names and descriptions far longer than a card holds: a 90-character Russian name, a
// 400-character description, a 75-character word without a break, Japanese with emoji. Every
// text of every card, as the object and as the glyphs it draws, stays inside its card.
TEST(CardTextFitTest, LongNamesDescriptionsAndWordsStayInsideTheirCards) {
    setenv("MODSHELF_ADS_NETWORK", "none", 1);
    // These statics outlive a single test in the process, so they are reset before the runtime
    // starts.
    ResetDownloadStatics();
    HomeScreenManager::CurrentOpenCategory().reset();
    FavoriteManager::likedMods.clear();

    // "Грузовик" is 8 characters; the name is 90.
    const std::string russianName = Repeat("Грузовик ", 81, 9) + "Последний";
    const std::string longDescription = Repeat("The truck drives through mud and snow. ", 400, 39);
    const std::string longWord = Repeat("Superlongmodname", 75, 16);
    const std::string japanese =
        "森の中を走るトラックのモッドです。雨の日も雪の日も走ります。🚚🌲✨ 新しい車輪と音が付いています。👍";
    TempFolders folders;
    Storage storage(folders.root);
    storage.WriteCatalogue({{"Long",
                             {{russianName, longDescription, "pictures/a.png"},
                              {longWord, longWord + " " + longWord, "pictures/b.png"},
                              {"Japanese 日本語のモッド 🚚", japanese, "pictures/c.png"},
                              {longWord + longWord, russianName + " " + japanese, "pictures/d.png"}}}});

    engine::Runtime runtime(AppRunOptions(folders));
    StartApp(runtime, storage);

    const fs::path dump = folders.root / "home.json";
    engine::ScriptRunner runner(runtime, "wait-for text \"Favorites\" 60\nwait 1\ndump " + dump.string() + "\nquit\n");
    bool over = false;
    // Ends when the script stops or asks to quit. A failed script stops without quitting, so its
    // own error is checked first, and the quit check then catches a timeout.
    modshelf::test::RunUntil([&] { return over || runtime.GetEngine().QuitRequested(); },
                             [&] {
                                 runtime.StepFrame();
                                 over = !runner.AfterFrame();
                             },
                             [&] { return runtime.GetEngine().Time(); });
    ASSERT_FALSE(runner.Failed()) << runner.Error();
    ASSERT_TRUE(runtime.GetEngine().QuitRequested()) << "the script did not end in time";

    std::ifstream in(dump);
    const auto home = nlohmann::json::parse(in);
    std::map<std::string, nlohmann::json> cards;
    int texts = 0;
    for (const auto& node : home["objects"]) {
        const std::string path = node["path"];
        const auto at = path.find("/Content/Card");
        if (at == std::string::npos || !node["visible"].get<bool>()) continue;
        // Searching from at + 9 skips "/Content/", so the slash found is the one after the card's
        // name: "AllUI/Grid/Content/Card#2/Name" gives the card "AllUI/Grid/Content/Card#2".
        const auto end = path.find('/', at + 9);
        const std::string card = path.substr(0, end);
        if (end == std::string::npos) {
            cards[card] = node["rect"];
            continue;
        }
        if (!node.contains("textRect")) continue;
        // Relies on the dump listing a card before its children. Without this stop, cards[card]
        // would insert a null rectangle.
        ASSERT_TRUE(cards.count(card)) << path;
        ++texts;
        EXPECT_TRUE(Inside(node["rect"], cards[card]))
            << path << " " << node["rect"].dump() << " in " << cards[card].dump();
        EXPECT_TRUE(Inside(node["textRect"], cards[card]))
            << path << " draws at " << node["textRect"].dump() << " outside " << cards[card].dump();
        // A glyph's ink may overhang its pen position by a pixel or two (side bearings).
        EXPECT_TRUE(Inside(node["textRect"], node["rect"], 3))
            << path << " draws at " << node["textRect"].dump() << " outside its rect " << node["rect"].dump();
    }
    // The loop passes without checking anything if no path matches, so the counts prove that cards
    // and texts were really measured.
    EXPECT_EQ(cards.size(), 4u);
    // Each card's name and description, and the badge.
    EXPECT_GE(texts, 8);
}
