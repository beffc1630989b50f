/*
 * Checks how GuidesModel::DeserializeObject turns a JSON document into its optional Guides list:
 * which texts come out, how an absent list differs from an empty one, and what message a refused
 * document produces. Each test parses literal text, so the tests share no state.
 */
#include "app/catalogue/GuidesModel.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

TEST(GuidesModelTest, ReadsTextsInOrderWithNullAsEmpty) {
    // The null at index 3 becomes an empty text instead of being dropped, so the list keeps five
    // elements. The "texts_list" inside "other" is a number, which would be refused if nested
    // members were read as the list.
    auto model = GuidesModel::DeserializeObject(R"({
        "version": 3,
        "texts_list": ["Where are my files?", "Open the folder:", "", null, "مرحبا"],
        "other": {"texts_list": 1}})");
    EXPECT_EQ(model.Guides, (Texts{"Where are my files?", "Open the folder:", "", "", "مرحبا"}));
}

TEST(GuidesModelTest, MissingListIsAbsentAndEmptyListIsPresent) {
    EXPECT_FALSE(GuidesModel::DeserializeObject("{}").Guides.has_value());
    EXPECT_FALSE(GuidesModel::DeserializeObject(R"({"texts_list": null})").Guides.has_value());
    // An optional compares equal to Texts{} only when it holds a value, so an absent list would
    // fail here although it has no texts either.
    EXPECT_EQ(GuidesModel::DeserializeObject(R"({"texts_list": []})").Guides, Texts{});
}

TEST(GuidesModelTest, MalformedDocumentsFailWithTheirReason) {
    struct Case {
        const char* label;
        std::string text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", "", "invalid JSON"},
        {"not JSON", "texts_list", "invalid JSON"},
        {"unclosed", R"({"texts_list": ["a")", "invalid JSON"},
        {"invalid UTF-8", "{\"texts_list\": [\"\xff\"]}", "invalid JSON"},
        {"deeply nested", std::string(100000, '['), "invalid JSON"},
        {"top-level array", R"(["a"])", "the top-level value is an array, not an object"},
        {"list not an array", R"({"texts_list": "a"})", "\"texts_list\" is a string, not an array"},
        {"number element", R"({"texts_list": ["a", 1]})", "\"texts_list\" element 1 is a number, not a string or null"},
        {"nested list", R"({"texts_list": [["a"]]})", "element 0 is an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            GuidesModel::DeserializeObject(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::StartsWith("guides document: "));
            EXPECT_THAT(error.what(), testing::HasSubstr(c.reason));
            // The reason must be in the model's own words, without the JSON library's exception
            // prefix.
            EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("[json.exception")));
        }
    }
}

}  // namespace
