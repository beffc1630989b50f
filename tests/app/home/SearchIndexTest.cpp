/*
 * Checks the mod search against a small hand-made catalogue and against a brute-force scan.
 * Queries and texts are folded, so case, accents and character width stop mattering, and an entry
 * matches when all words of the query occur somewhere in its name or description. Results are
 * pairs of category and entry position, in catalogue order, written into a vector the caller
 * passes and reuses. The last test covers the line that tells the user how many mods were found.
 */
#include "app/home/SearchIndex.h"
#include "app/home/SearchScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Ref = SearchIndex::EntryRef;

// Own takes the description before the name, so the arguments are swapped here.
JsonImgStruct::MainData Entry(std::string name, std::string description = "") {
    return JsonImgStruct::MainData::Own(std::move(description), std::move(name), std::nullopt, std::nullopt);
}

// The positions matter: the expected pairs below count from them, with 3, 4 and 2 entries in the
// three categories.
JsonImgStruct::Content Catalogue() {
    JsonImgStruct::Content content;
    content.AllData.emplace();
    content.AllData->Add("Maps", {Entry("Café Island", "A harbour town"), Entry("КАРТЫ мира", "Большая карта"),
                                  Entry("Tower", "Red brick tower with a café")});
    content.AllData->Add("Skins", {Entry("ＡＢＣ Skin", "full-width letters"), Entry("ｶﾞｲﾄﾞ", "half-width kana"),
                                   Entry("Ёлка", "новогодняя"), Entry("Йогурт", "")});
    // An entry with no name set still takes position 0, so "Tab split" is {2, 1}.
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
    // One vector serves all cases, so an empty expectation after a match also proves that Find
    // drops old results.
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
    // The length of 7 keeps the zero byte in the string. "isl" and "caf" both occur in Café
    // Island, while the tower entry has no "isl".
    EXPECT_EQ(found, (std::vector<Ref>{{0, 0}}));
    // A word repeated many times is one word.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "cafe ";
    index.Find(many, found);
    EXPECT_EQ(found.size(), 2u);

    // `found` still holds two results here, so the empty index has to clear it too.
    SearchIndex empty;
    empty.Find("cafe", found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(SearchIndex(JsonImgStruct::Content{}).EntryCount(), 0u);
}

// Plain ASCII takes a shorter way than text with any other character: both fold it alike.
TEST(SearchIndexTest, AsciiFoldsAsWithinOtherText) {
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    // The added É takes the text off the shorter way and folds to a single e, so the rest must
    // come out equal.
    EXPECT_EQ(SearchIndex::Fold(ascii) + "e", SearchIndex::Fold(ascii + "\u00C9"));
    EXPECT_EQ(SearchIndex::Fold("Golden TOWER\tKit"), "golden tower kit");
}

// Against the plain reading of the rule: every folded query word within the entry's folded name
// or description. Words repeat across entries and within one, and queries are pieces of words.
TEST(SearchIndexTest, FindsWhatAScanOfEveryTextFinds) {
    const std::vector<std::string> vocabulary = {"golden", "gold",  "Old",    "café", "Cafedeck", "tower",
                                                 "TOWER",  "towel", "ёлка",   "елки", "a",        "ab",
                                                 "bab",    "ＡＢ",  "kit-42", "x"};
    // A fixed start gives the same numbers in each run, so a failure repeats. It must not be 0,
    // which these shifts and xors would keep at 0.
    std::uint32_t state = 7;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const auto text = [&](int words) {
        std::string out;
        for (int i = 0; i < words; ++i) out += vocabulary[next() % vocabulary.size()] + (next() % 5 ? " " : "\t");
        return out;
    };
    JsonImgStruct::Content content;
    content.AllData.emplace();
    std::vector<std::string> folded;
    std::vector<Ref> refs;
    for (std::uint32_t category = 0; category < 3; ++category) {
        std::vector<JsonImgStruct::MainData> entries;
        for (std::uint32_t position = 0; position < 40; ++position) {
            std::string name = text(1 + next() % 3);
            std::string description = next() % 4 ? text(next() % 6) : "";
            // The newline keeps name and description apart: without it a query word could match
            // across the end of one and the start of the other. Folding comes before the moves
            // below, which empty the strings into the entry.
            folded.push_back(SearchIndex::Fold(name) + "\n" + SearchIndex::Fold(description));
            refs.push_back({category, position});
            entries.push_back(Entry(std::move(name), std::move(description)));
        }
        content.AllData->Add("C" + std::to_string(category), std::move(entries));
    }
    const SearchIndex index(content);
    // Repeated words are stored once, and "tower" and "TOWER" fold to one, so the count cannot
    // exceed the vocabulary.
    EXPECT_LE(index.WordCount(), vocabulary.size());

    std::vector<std::string> queries = {"d t", "ld a", "b", "ab ab", "o", "42 gold", "ELKA cafe", "ab x a"};
    // Pieces are cut by bytes: "golden" gives "gol", "lde" and "en", and the last piece of "café"
    // is half a character, so broken text is compared as well.
    for (const std::string& word : vocabulary)
        for (std::size_t from = 0; from < word.size(); from += 2) queries.push_back(word.substr(from, 3));
    std::vector<Ref> found;
    for (const std::string& query : queries) {
        std::vector<std::string> words;
        std::string folding = SearchIndex::Fold(query);
        for (std::size_t at = 0; at < folding.size();) {
            const std::size_t end = std::min(folding.find(' ', at), folding.size());
            if (end > at) words.push_back(folding.substr(at, end - at));
            at = end + 1;
        }
        std::vector<Ref> expected;
        for (std::size_t e = 0; e < folded.size(); ++e) {
            // A query with no words finds nothing; starting from true would make it match all
            // entries.
            bool all = !words.empty();
            for (const std::string& word : words) all = all && folded[e].find(word) != std::string::npos;
            if (all) expected.push_back(refs[e]);
        }
        index.Find(query, found);
        EXPECT_EQ(found, expected) << query;
    }
}

TEST(SearchScreenTest, CountLineSaysHowManyOrQuotesAShortenedQuery) {
    EXPECT_EQ(SearchScreen::CountText(1, "x"), "1 mod");
    EXPECT_EQ(SearchScreen::CountText(3, "x"), "3 mods");
    EXPECT_EQ(SearchScreen::CountText(0, "caf\xC3\xA9"),
              "No mods match \xE2\x80\x9C"
              "caf\xC3\xA9\xE2\x80\x9D");
    // Forty characters of a long query, cut between characters, and an ellipsis.
    std::string cyrillic;
    // This letter takes two bytes, so the cut falls after 80 bytes; counting bytes instead of
    // characters would leave 20 letters.
    for (int i = 0; i < 50; ++i) cyrillic += "\xD0\xB6";
    std::string shown;
    for (int i = 0; i < 40; ++i) shown += "\xD0\xB6";
    EXPECT_EQ(SearchScreen::CountText(0, cyrillic), "No mods match \xE2\x80\x9C" + shown + "\xE2\x80\xA6\xE2\x80\x9D");
}

}  // namespace
