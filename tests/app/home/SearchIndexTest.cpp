#include "app/home/SearchIndex.h"
#include "app/home/SearchScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ref = SearchIndex::EntryRef;

JsonImgStruct::MainData Entry(std::string name, std::string description = "") {
    return JsonImgStruct::MainData::Own(std::move(description), std::move(name), std::nullopt, std::nullopt);
}

JsonImgStruct::Content Catalogue() {
    JsonImgStruct::Content content;
    content.AllData.emplace();
    content.AllData->Add("Maps", {Entry("Café Island", "A harbour town"), Entry("КАРТЫ мира", "Большая карта"),
                                  Entry("Tower", "Red brick tower with a café")});
    content.AllData->Add("Skins", {Entry("ＡＢＣ Skin", "full-width letters"), Entry("ｶﾞｲﾄﾞ", "half-width kana"),
                                   Entry("Ёлка", "новогодняя"), Entry("Йогурт", "")});
    JsonImgStruct::MainData nameless;
    content.AllData->Add("Odd", {nameless, Entry("Tab\tsplit", "line\nbreak")});
    return content;
}

TEST(SearchIndexTest, MatchesAcrossCaseAccentsWidthAndScriptsInCatalogueOrder) {
    SearchIndex index(Catalogue());
    struct Case {
        const char* query;
        std::vector<Ref> found;
    };
    const Case cases[] = {
        {"cafe", {{0, 0}, {0, 2}}},
        {"CAFÉ", {{0, 0}, {0, 2}}},
        {"карты", {{0, 1}}},
        {"КАРТА", {{0, 1}}},
        {"abc", {{1, 0}}},
        {"ガイド", {{1, 1}}},  // half-width kana with its voicing mark meets the full-width form
        {"カイト", {}},        // ... which still tells ガ from カ
        {"елка", {{1, 2}}},    // ё is е with an accent to a reader
        {"иогурт", {}},        // й is a letter of its own
        {"йогурт", {{1, 3}}},
        {"tower red", {{0, 2}}},  // every word, anywhere, in any order
        {"red island", {}},
        {"  harbour   ", {{0, 0}}},
        {"tab split", {{2, 1}}},
        {"split line", {{2, 1}}},
        {"", {}},
        {"   ", {}},
    };
    std::vector<Ref> found;
    for (const Case& c : cases) {
        index.Find(c.query, found);
        EXPECT_EQ(found, c.found) << c.query;
    }
    EXPECT_EQ(index.EntryCount(), 9u);
    EXPECT_EQ(index.CategoryNames(), (std::vector<std::string>{"Maps", "Skins", "Odd"}));
}

TEST(SearchIndexTest, HostileQueriesFindNothingWithoutFailing) {
    SearchIndex index(Catalogue());
    std::vector<Ref> found;
    const std::string queries[] = {
        std::string(10000, 'x'),
        std::string(5000, 'a') + std::string(5000, ' '),
        "\x01\x02\x7F",
        "\xED\xA0\x80\xED\xBF\xBF",  // lone surrogates
        "\xFF\xFE",
    };
    for (const std::string& q : queries) {
        index.Find(q, found);
        EXPECT_TRUE(found.empty()) << q.size();
    }
    // A control character parts words, as a space does.
    index.Find(std::string("isl\0caf", 7), found);
    EXPECT_EQ(found, (std::vector<Ref>{{0, 0}}));
    // A word repeated many times is one word.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "cafe ";
    index.Find(many, found);
    EXPECT_EQ(found.size(), 2u);

    SearchIndex empty;
    empty.Find("cafe", found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(SearchIndex(JsonImgStruct::Content{}).EntryCount(), 0u);
}

TEST(SearchScreenTest, CountLineSaysHowManyOrQuotesAShortenedQuery) {
    EXPECT_EQ(SearchScreen::CountText(1, "x"), "1 mod");
    EXPECT_EQ(SearchScreen::CountText(3, "x"), "3 mods");
    EXPECT_EQ(SearchScreen::CountText(0, "caf\xC3\xA9"),
              "No mods match \xE2\x80\x9C"
              "caf\xC3\xA9\xE2\x80\x9D");
    // Forty characters of a long query, cut between characters, and an ellipsis.
    std::string cyrillic;
    for (int i = 0; i < 50; ++i) cyrillic += "\xD0\xB6";
    std::string shown;
    for (int i = 0; i < 40; ++i) shown += "\xD0\xB6";
    EXPECT_EQ(SearchScreen::CountText(0, cyrillic), "No mods match \xE2\x80\x9C" + shown + "\xE2\x80\xA6\xE2\x80\x9D");
}

}  // namespace
