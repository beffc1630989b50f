/*
 * Pins down how catalogue JSON becomes named, ordered categories of entries and how it is written
 * back as text. The first tests hand text or a held buffer straight to Content::Parse and look at
 * AllData, the thrown message or the warnings given to a sink. Damage to the document as a whole
 * throws, while damage inside one category, entry or member costs that part and gives a warning.
 * The fixture at the end goes through ReadFile on real files in a folder made for each test, where
 * the lifetime of the entries' texts matters too.
 */
#include "app/catalogue/JsonImgStruct.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Content = JsonImgStruct::Content;
using MainData = JsonImgStruct::MainData;
using testing::HasSubstr;

// Dereferences AllData unchecked, so the document must have held "elkoh6f" as an object. Names
// come out in iteration order, which is what the order checks compare.
std::vector<std::string> CategoryNames(const Content& content) {
    std::vector<std::string> names;
    for (const auto& category : *content.AllData) names.push_back(category.Name);
    return names;
}

// Turns the outcome into one string so that tests can match on it. A document that parses gives
// "(parsed)", which holds none of the expected reasons and so fails those matches. Only
// runtime_error is caught: an exception of another family, such as invalid_argument, would escape
// and fail the test.
std::string ParseError(std::string_view text) {
    try {
        Content::Parse(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(parsed)";
}

// B, A, C is deliberately not alphabetical: a container sorted by name would give A, B, C and
// fail.
TEST(JsonImgStructTest, CategoriesKeepDocumentOrderAndEntriesKeepArrayOrder) {
    auto content = Content::Parse(R"({"elkoh6f": {
        "B": [{"-dl": "b0"}, {"-dl": "b1"}],
        "A": [],
        "C": [{"-dl": "c0"}]}})");

    ASSERT_TRUE(content.AllData);
    EXPECT_EQ(CategoryNames(content), (std::vector<std::string>{"B", "A", "C"}));
    const auto& b = content.AllData->At("B");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].Name, "b0");
    EXPECT_EQ(b[1].Name, "b1");
    // A category with an empty array is still a category; At would throw if it had been dropped.
    EXPECT_TRUE(content.AllData->At("A").empty());
}

// A downloaded document is parsed and then written to its file as it came: read where it lies
// when zeroes follow it, it is left byte for byte as it was, its escaped texts unescaped apart;
// without the padding it is copied.
TEST(JsonImgStructTest, AHeldDocumentIsReadWhereItLiesAndLeftAsItCame) {
    const std::string document = R"({"elkoh6f": {"A": [{"-dl": "caf\u00e9 \"one\"", "t3o_": "plain"}]}})";
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(document.begin(), document.end());
        // resize fills the added bytes with zeroes. The size given to Parse stays that of the
        // document, so the padding is room to read into and not part of the text.
        if (padded) bytes->resize(document.size() + Content::ReadPadding);
        const std::shared_ptr<const std::vector<std::uint8_t>> held = bytes;
        const Content content = Content::Parse(held, document.size());
        const MainData& entry = content.AllData->At("A")[0];
        EXPECT_EQ(entry.Name, "caf\u00e9 \"one\"");
        EXPECT_EQ(entry.Description, "plain");
        const auto* begin = reinterpret_cast<const char*>(held->data());
        // "plain" has no escapes, so with padding its view can point straight into the held
        // buffer; without padding it must point elsewhere. The escaped Name could not be viewed in
        // place without changing the bytes compared on the next line.
        EXPECT_EQ(entry.Description->data() >= begin && entry.Description->data() < begin + held->size(), padded);
        EXPECT_EQ(std::string(begin, document.size()), document);
    }
    // A length of 5 over a buffer of 4 bytes is a caller's mistake, not a bad document, hence
    // invalid_argument instead of the runtime_error that malformed text gives.
    EXPECT_THROW(Content::Parse(std::make_shared<const std::vector<std::uint8_t>>(4), 5), std::invalid_argument);
}

// MainData's fields are listed as Description, Name, ImgPath, FilePath, fed by "t3o_", "-dl",
// "w9a4g" and "4mt5". The first entry has its keys in another order, so a match shows that they
// are assigned by key and not by position.
TEST(JsonImgStructTest, ReadsTheFourKeysAndIgnoresOtherMembersAtEveryLevel) {
    auto content = Content::Parse(R"({
        "version": {"deep": [1, 2.5e3, true, null, "x"]},
        "elkoh6f": {"Cars": [
            {"t3o_": "fast", "-dl": "Racer", "extra": [{}], "w9a4g": "img/r.pkm", "4mt5": "mods/r.zip"},
            {"-dl": "OnlyName"},
            {"-dl": null, "t3o_": null, "rating": 5}
        ]},
        "trailer": false})");

    const auto& cars = content.AllData->At("Cars");
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_EQ(cars[0], (MainData{"fast", "Racer", "img/r.pkm", "mods/r.zip"}));
    EXPECT_EQ(cars[1], (MainData{std::nullopt, "OnlyName", std::nullopt, std::nullopt}));
    // A null text reads the same as a missing one, and the unknown "rating" leaves no trace, so
    // this entry equals a default one. It still takes its place in the array.
    EXPECT_EQ(cars[2], MainData{});
}

TEST(JsonImgStructTest, KeysAreComparedUnescapedAndExactly) {
    // "\u002ddl" is "-dl" written with an escape; "-DL" and "-dl " are other keys.
    auto content = Content::Parse(R"({"elkoh6f": {"A": [{"\u002ddl": "escaped", "-DL": "upper", "-dl ": "space"}]}})");
    // The raw literal leaves the escape for the parser, so "escaped" lands in Name only if keys
    // are decoded before they are compared.
    EXPECT_EQ(content.AllData->At("A")[0], (MainData{std::nullopt, "escaped", std::nullopt, std::nullopt}));
}

// Absent and empty are different results: no "elkoh6f", or null, leaves AllData without a value,
// while an empty object gives a map with no categories. Code that dereferences AllData has to
// allow for the first.
TEST(JsonImgStructTest, MissingOrNullCategoriesLeaveAllDataAbsent) {
    for (const char* text : {R"({})", R"({"elkoh6f": null})", R"({"other": {"A": []}})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Content::Parse(text).AllData.has_value());
    }
    EXPECT_TRUE(Content::Parse(R"({"elkoh6f": {}})").AllData->Empty());
}

TEST(JsonImgStructTest, NestingUpToTheLimitParses) {
    // The top-level object is the first of the 1023 levels allowed.
    auto deepest = "{\"x\": " + std::string(1022, '[') + std::string(1022, ']') + ", \"elkoh6f\": {}}";
    // One object and 1022 arrays make 1023 levels. "elkoh6f" comes after the deep value, so
    // finding it also shows that reading picks up correctly once the ignored member ends.
    EXPECT_TRUE(Content::Parse(deepest).AllData.has_value());
    // One more bracket makes 1 + 1023 = 1024 levels. The brackets balance, so depth is the sole
    // reason to refuse.
    auto tooDeep = "{\"x\": " + std::string(1023, '[') + std::string(1023, ']') + "}";
    EXPECT_THAT(ParseError(tooDeep), HasSubstr("nested more than 1023 levels"));
}

// The rule holds at three levels here: a member within an entry, a category within "elkoh6f", and
// "elkoh6f" itself. Repeats are dropped, not merged, so "A" keeps one entry instead of three and
// "Z" never appears.
TEST(JsonImgStructTest, RepeatedNamesKeepTheFirstOccurrence) {
    auto content = Content::Parse(R"({
        "elkoh6f": {"A": [{"-dl": "first", "-dl": "second"}], "B": [], "A": [{"-dl": "later"}, {}]},
        "elkoh6f": {"Z": []}})");

    EXPECT_EQ(CategoryNames(content), (std::vector<std::string>{"A", "B"}));
    const auto& a = content.AllData->At("A");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Name, "first");
}

TEST(JsonImgStructTest, LookupIsExactAndCaseSensitive) {
    auto content = Content::Parse(R"({"elkoh6f": {"Maps": [{}], "maps": [{}, {}]}})");
    const auto& categories = *content.AllData;

    // The two names differ only in case and hold one and two entries, so the sizes tell which of
    // them was found.
    EXPECT_EQ(categories.Find("Maps")->size(), 1u);
    EXPECT_EQ(categories.Find("maps")->size(), 2u);
    // Find answers an unknown name with a null pointer, whether it is a prefix of a real name or
    // has a trailing space. At throws instead and quotes the name it was asked for.
    EXPECT_EQ(categories.Find("Map"), nullptr);
    EXPECT_EQ(categories.Find("Maps "), nullptr);
    try {
        categories.At("MAPS");
        // Reached only when At does not throw; without it a silent success would pass the test.
        FAIL() << "At found a category that does not exist";
    } catch (const std::out_of_range& error) {
        EXPECT_THAT(error.what(), HasSubstr("\"MAPS\""));
    }
}

TEST(JsonImgStructTest, AddRefusesANameAlreadyPresent) {
    JsonImgStruct::CategoryMap categories;
    EXPECT_TRUE(categories.Add("A", {MainData{}}));
    // The refused call brings an empty list, so the final size of 1 shows that the entries already
    // there were not replaced.
    EXPECT_FALSE(categories.Add("A", {}));
    EXPECT_EQ(categories.Size(), 1u);
    EXPECT_EQ(categories.At("A").size(), 1u);
}

struct BadDocument {
    const char* label;
    // A std::string, because several documents are built at run time, some from 100000 brackets.
    std::string text;
    const char* reason;  // a part of the message
};

TEST(JsonImgStructTest, MalformedDocumentsFailWithTheirReason) {
    // These faults leave no document to go on with, so Parse throws even where the fault lies in a
    // member it would ignore. The 100000-bracket texts would risk the stack of a parser that
    // recursed once per level. "deep unclosed ignored member" is both too deep and unfinished, so
    // only the common prefix is asked for and either reason will do.
    const std::vector<BadDocument> cases = {
        {"empty", "", "the text is empty"},
        {"only spaces", " \n\t ", "the text is empty"},
        {"unclosed object", R"({"elkoh6f": {"A": [})", "invalid JSON"},
        {"unclosed string", R"({"elkoh6f": {"A)", "invalid JSON"},
        {"top-level array", "[]", "the top-level value is an array, not an object"},
        {"top-level number", "42", "the top-level value is a number, not an object"},
        {"top-level null", "null", "the top-level value is null, not an object"},
        {"categories not an object", R"({"elkoh6f": []})", "\"elkoh6f\" is an array, not an object"},
        {"bad number in a text member", R"({"elkoh6f": {"A": [{"-dl": 01}]}})", "invalid JSON"},
        {"bad literal in a text member", R"({"elkoh6f": {"A": [{"-dl": fals}]}})", "invalid JSON"},
        {"broken object in a text member", R"({"elkoh6f": {"A": [{"-dl": {"a" 1}}]}})", "invalid JSON"},
        {"malformed null", R"({"elkoh6f": {"A": [{"-dl": nul}]}})", "invalid JSON"},
        {"bad literal in an ignored member", R"({"x": tru, "elkoh6f": {}})", "invalid JSON"},
        {"missing element in an ignored member", R"({"elkoh6f": {}, "x": [1,,2]})", "invalid JSON"},
        {"mismatched brackets in an ignored member", R"({"x": [1}, "elkoh6f": {}})", "invalid JSON"},
        {"bad number in an ignored entry member", R"({"elkoh6f": {"A": [{"n": 01}]}})", "invalid JSON"},
        {"text after the object", R"({"elkoh6f": {}} {})", "more text after the top-level object"},
        {"deep top-level array", std::string(100000, '['), "the top-level value is an array"},
        {"deep unclosed ignored member", "{\"x\": " + std::string(100000, '['), "catalogue: "},
        {"deep balanced ignored member", "{\"x\": " + std::string(2000, '[') + std::string(2000, ']') + "}",
         "nested more than 1023 levels"},
        {"deep unclosed entry member", "{\"elkoh6f\": {\"A\": [{\"-dl\": " + std::string(100000, '[') + "}]}}",
         "invalid JSON"},
        {"deep repeated category",
         "{\"elkoh6f\": {\"A\": [], \"A\": " + std::string(2000, '[') + std::string(2000, ']') + "}}",
         "nested more than 1023 levels"},
        {"bad escape in an ignored member", R"({"x": "\q", "elkoh6f": {}})", "invalid JSON"},
        {"bad escape beside a lone surrogate", R"({"elkoh6f": {"A": [{"-dl": "\ud800\q"}]}})", "invalid JSON"},
        {"invalid UTF-8 outside a string", "{\"elkoh6f\": {}, \"x\": \xff}", "invalid JSON"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.label);
        const auto message = ParseError(bad.text);
        EXPECT_THAT(message, testing::StartsWith("catalogue: "));
        EXPECT_THAT(message, HasSubstr(bad.reason));
        // Messages must stay on one line, including those for documents that contain line breaks
        // themselves.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Numbers JSON's grammar allows whose exponent or digits are beyond what the number parser
// takes, and whose value is a double (too small reads as zero): valid all the same, in an
// ignored member and in an entry's text member (read as its JSON text). Malformed ones, and
// those past the largest double, stay refused.
TEST(JsonImgStructTest, NumbersBeyondTheParsersReachAreStillJson) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, yet an
    // ordinary double. The ones with huge negative exponents round to zero, which is not an error.
    for (const std::string number : {"-1e-99989012345678901234567890", "0e99999999999999999999", "18446744073709551616",
                                     "-0.0e+00000000000000000000001", "0.000000000000000000000000001e-400",
                                     "1000000000000000000000e-20000000000000000000000000000000000000000000"}) {
        SCOPED_TRACE(number);
        // The number stands in three places: an ignored top-level member, a text member and an
        // ignored entry member. The joined string is gone when this statement ends, so the entries
        // read below must not depend on the caller's text.
        const auto content =
            Content::Parse(R"({"x": )" + number + R"(, "elkoh6f": {"A": [{"-dl": )" + number + R"(, "n": )" + number +
                           R"(}, {"-dl": "next"}]}})");
        const auto& a = content.AllData->At("A");
        ASSERT_EQ(a.size(), 2u);
        // The text is the number as spelled in the document, not a value formatted again, so
        // "0e99999999999999999999" does not turn into "0".
        EXPECT_EQ(a[0].Name, number);
        // Shows that the end of the number was found correctly and the following entry was not
        // swallowed.
        EXPECT_EQ(a[1].Name, "next");
    }
    // Two kinds are mixed: broken grammar, such as "1.e5" with no digit after the point, and
    // values too large. The last is 10^400 times 10^-50, or 10^350, while the largest double is
    // about 1.8 * 10^308; its negative exponent does not save it. The vector type is spelled out
    // because literals and a std::string cannot share a deduced initializer list.
    for (const std::string& bad : std::vector<std::string>{"-1e-", "1e+", "1.e5", "-01e999999999999999999999", "1e999",
                                                          "-1e99999999999999999999", "1" + std::string(400, '0') + "e-50"}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT(ParseError(R"({"x": )" + bad + R"(, "elkoh6f": {}})"), HasSubstr("invalid JSON"));
    }
}

// One damaged document with what must survive of it. The test wraps the categories in the outer
// object.
struct HostileDocument {
    const char* label;
    std::string categories;          // the value of "elkoh6f"
    std::vector<std::string> names;  // of category "A", in order
    // Compared whole, not as a part, so the wording, the indexes and the escaping are all fixed by
    // it.
    std::string warning;             // the one warning
};

// A malformed entry or category costs itself, with one warning naming it; the rest reads.
TEST(JsonImgStructTest, AMalformedEntryOrCategoryCostsOnlyItselfWithOneWarning) {
    // 1100 balanced pairs exceed the limit of 1023 on their own but are valid JSON, so the entry
    // can be skipped and reading can go on behind it.
    const std::string deep = std::string(1100, '[') + std::string(1100, ']');
    // Entry numbers are positions in the document's array, counted before anything is skipped. A
    // wrong type is reported ahead of excess depth. Surrogates in ignored members and keys give no
    // warning, but invalid bytes there are counted for the whole document. Byte 34 counts from
    // zero in the wrapped text: 12 bytes of outer object come first, then 22 up to the \xff. A
    // cut-off sequence such as \xe2\x82 becomes one U+FFFD, while \xed\xa0\x80 becomes three.
    const std::vector<HostileDocument> cases = {
        {"entry that is a string", R"({"A": [{"-dl": "a"}, "b", {"-dl": "c"}]})", {"a", "c"},
         R"(catalogue: category "A" entry 1 is a string, not an object; skipped)"},
        {"entry that is an array", R"({"A": [[{"-dl": "x"}], {"-dl": "c"}]})", {"c"},
         R"(catalogue: category "A" entry 0 is an array, not an object; skipped)"},
        {"category that is not an array", R"({"B": {"-dl": "x"}, "A": [{"-dl": "a"}]})", {"a"},
         R"(catalogue: category "B" is an object, not an array; skipped)"},
        {"category name with a line break", R"({"two\nlines": 1, "A": [{"-dl": "a"}]})", {"a"},
         R"(catalogue: category "two\u000alines" is a number, not an array; skipped)"},
        {"deep nesting in an ignored entry member",
         R"({"A": [{"-dl": "a"}, {"-dl": "b", "x": )" + deep + R"(}, {"-dl": "c"}]})", {"a", "c"},
         R"(catalogue: category "A" entry 1 nested more than 1023 levels deep; skipped)"},
        {"deep nesting in a text member", R"({"A": [{"-dl": )" + deep + R"(}, {"-dl": "c"}]})", {"c"},
         R"(catalogue: category "A" entry 0 nested more than 1023 levels deep; skipped)"},
        {"deep entry that is no object", R"({"A": [)" + deep + R"(, {"-dl": "c"}]})", {"c"},
         R"(catalogue: category "A" entry 0 is an array, not an object; skipped)"},
        {"deep category that is no array", R"({"B": {"x": )" + deep + R"(}, "A": [{"-dl": "a"}]})", {"a"},
         R"(catalogue: category "B" is an object, not an array; skipped)"},
        {"lone surrogates in a text, an ignored member and a key",
         R"({"A": [{"-dl": "a\ud800b", "x": "\udc00", "\ud800": 1}]})", {"a\xEF\xBF\xBD" "b"},
         R"(catalogue: category "A" entry 0 member "-dl" holds an unpaired surrogate escape, read as U+FFFD)"},
        {"reversed surrogate pair", R"({"A": [{"-dl": "\ude00\ud83d"}]})", {"\xEF\xBF\xBD\xEF\xBF\xBD"},
         R"(catalogue: category "A" entry 0 member "-dl" holds an unpaired surrogate escape, read as U+FFFD)"},
        {"invalid UTF-8 bytes", "{\"A\": [{\"-dl\": \"a\xff" "b\xe2\x82" "c\xed\xa0\x80\"}]}",
         {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
         R"(catalogue: category "A" entry 0 member "-dl" held invalid UTF-8, read as U+FFFD)"},
        {"invalid UTF-8 in a name and an ignored member", "{\"A\": [{\"-dl\": \"a\", \"x\xff\": \"\xc0\"}]}", {"a"},
         "catalogue: the document holds 2 invalid UTF-8 sequences outside the entries' texts (the first at byte "
         "34), read as U+FFFD"},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.label);
        std::vector<std::string> warnings;
        Content content;
        // The sink collects by reference, so two warnings for one fault would show up. Content is
        // declared outside the macro because the checks below still need it.
        ASSERT_NO_THROW(content = Content::Parse(R"({"elkoh6f": )" + hostile.categories + "}",
                                                 [&](const std::string& warning) { warnings.push_back(warning); }));
        // Must stop the test here, as At would throw on a missing "A".
        ASSERT_TRUE(content.AllData->Contains("A"));
        std::vector<std::string> names;
        // "-" marks an entry without a Name, so an entry that survived with its text lost is not
        // taken for a skipped one.
        for (const auto& entry : content.AllData->At("A")) names.emplace_back(entry.Name ? *entry.Name : "-");
        EXPECT_EQ(names, hostile.names);
        EXPECT_EQ(warnings, std::vector<std::string>{hostile.warning});
        // A skipped category is gone altogether; it does not stay behind as an empty one.
        EXPECT_EQ(CategoryNames(content), std::vector<std::string>{"A"});
    }
}

// Numbers and booleans have an obvious text and are read as their JSON spelling, so "-1.5e3" is
// not normalised and the space after 42 is not included. Arrays and objects have none and leave
// the field absent. The entry and its other members stay.
TEST(JsonImgStructTest, MistypedTextMembersCostOnlyThemselvesWithOneWarningEach) {
    std::vector<std::string> warnings;
    auto content = Content::Parse(R"({"elkoh6f": {
        "A": [{"-dl": 42 , "t3o_": "kept"}, {"-dl": "fine", "w9a4g": -1.5e3}],
        "B": [{}, {}, {"t3o_": true, "-dl": false, "4mt5": ["x"], "w9a4g": {"p": [1]}}]}})",
                                  [&](const std::string& warning) { warnings.push_back(warning); });

    const auto& a = content.AllData->At("A");
    EXPECT_EQ(a[0].Name, "42");
    EXPECT_EQ(a[0].Description, "kept");
    EXPECT_EQ(a[1].Name, "fine");
    EXPECT_EQ(a[1].ImgPath, "-1.5e3");
    // Two empty entries come first, so this one must be called entry 2 in the warnings.
    const auto& b = content.AllData->At("B")[2];
    EXPECT_EQ(b.Description, "true");
    EXPECT_EQ(b.Name, "false");
    EXPECT_FALSE(b.FilePath);
    EXPECT_FALSE(b.ImgPath);

    // Two come from "A" and four from the last entry of "B", in document order: "t3o_" is at index
    // 2 and "-dl" at index 3. The assertion also guards the indexing below.
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_EQ(warnings[0], R"(catalogue: category "A" entry 0 member "-dl" is a number, read as the text "42")");
    EXPECT_EQ(warnings[3], R"(catalogue: category "B" entry 2 member "-dl" is a boolean, read as the text "false")");
    EXPECT_EQ(warnings[4], R"(catalogue: category "B" entry 2 member "4mt5" is an array, left absent)");
    EXPECT_EQ(warnings[5], R"(catalogue: category "B" entry 2 member "w9a4g" is an object, left absent)");

    // Without a sink the same document reads the same, silently.
    EXPECT_EQ(Content::Parse(R"({"elkoh6f": {"A": [{"-dl": 42}]}})").AllData->At("A")[0].Name, "42");
}

TEST(JsonImgStructTest, SerializeRoundTripsTextsOrderAndAbsence) {
    JsonImgStruct::CategoryMap categories;
    // Ordinary literals, so the description holds real quotes and a real line break that Serialize
    // has to escape. The second entry has no texts and "A" has no entries; both must survive the
    // round trip.
    categories.Add("Ζώα", {MainData{"وصف \"مقتبس\"\n", "שם", "img/😀.png", std::nullopt}, MainData{}});
    categories.Add("A", {});
    categories.Add("\\ and \t", {MainData{std::nullopt, "x", std::nullopt, "f/é.zip"}});
    Content content{categories};

    const auto text = content.Serialize();
    EXPECT_EQ(Content::Parse(text), content);
    EXPECT_EQ(Content::Parse(content.Serialize(2)), content);
    // Only quotes and control characters are escaped; letters outside ASCII and the emoji are
    // written as they are. The absent FilePath leaves out its key instead of writing null.
    EXPECT_THAT(text, HasSubstr(R"({"t3o_":"وصف \"مقتبس\"\n","-dl":"שם","w9a4g":"img/😀.png"})"));
    // An absent AllData writes no "elkoh6f", which Parse reads back as absent.
    EXPECT_EQ(Content{}.Serialize(), "{}");
}

TEST(JsonImgStructTest, SerializeRefusesInvalidUtf8) {
    JsonImgStruct::CategoryMap categories;
    // \xc3 opens a two-byte UTF-8 sequence that never gets its second byte. Parse would read such
    // bytes as U+FFFD, but writing refuses them, so a damaged text does not reach the output
    // unnoticed.
    categories.Add("A", {MainData{std::nullopt, "bad \xc3", std::nullopt, std::nullopt}});
    EXPECT_THROW(Content{categories}.Serialize(), std::runtime_error);
}

TEST(JsonImgStructTest, LargeCatalogueRoundTrips) {
    JsonImgStruct::CategoryMap categories;
    for (int c = 0; c < 10; ++c) {
        std::vector<MainData> entries;
        for (int i = 0; i < 1000; ++i) {
            const auto id = std::to_string(c) + "_" + std::to_string(i);
            // These texts are temporaries that die with the statement, unlike the literals used
            // elsewhere, and the comparison at the end needs the entries to hold them still. Own
            // is therefore used instead of plain braces.
            entries.push_back(
                MainData::Own("Description of mod " + id + " that is long enough to leave small-string storage",
                              "Mod " + id, "pictures/" + id + ".pkm", "files/" + id + ".zip"));
        }
        categories.Add("Category " + std::to_string(c), std::move(entries));
    }
    Content content{categories};
    EXPECT_EQ(Content::Parse(content.Serialize()), content);
}

// Gives each test a folder of its own, named after the test, so that files of one cannot be seen
// by another.
class JsonImgStructFileTest : public testing::Test {
protected:
    void SetUp() override {
        _folder = std::filesystem::path(testing::TempDir()) /
                  ("modshelf_catalogue_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left, since TearDown does not run when the
        // process dies.
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder);
    }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    // The unnamed stream is closed at the end of its statement, so the file is complete before the
    // path is returned. It truncates an existing file in place, so a test that still holds entries
    // read from the path uses Replace.
    std::filesystem::path Write(const std::string& text) {
        auto path = _folder / std::string(Content::LocalFileName);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Replaced as the app replaces it: written aside, then renamed over the path.
    std::filesystem::path Replace(const std::string& text) {
        auto path = _folder / std::string(Content::LocalFileName);
        auto aside = path;
        aside += ".next";
        std::ofstream(aside, std::ios::binary) << text;
        // Both names lie in one folder, so the rename swaps the directory entry in one step. The
        // earlier file's bytes stay untouched for whoever still has it open or mapped.
        std::filesystem::rename(aside, path);
        return path;
    }

    // The ReadFile counterpart of ParseError: "(read)" means that nothing was thrown and matches
    // no expected reason.
    std::string ReadError(const std::filesystem::path& path) {
        try {
            Content::ReadFile(path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(read)";
    }

    std::filesystem::path _folder;
};

TEST_F(JsonImgStructFileTest, ReadsAWholeFile) {
    auto path = Write(R"({"elkoh6f": {"B": [{"-dl": "b"}], "A": []}})");
    auto content = Content::ReadFile(path);
    EXPECT_EQ(CategoryNames(content), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(content.AllData->At("B")[0].Name, "b");
}

// Entries view the file they were read from; a later read of it, replaced since, must not change
// what a catalogue, or an entry copy, that is still alive reads.
TEST_F(JsonImgStructFileTest, EntriesKeepTheirTextsAcrossLaterReads) {
    // The four members reach their texts in different ways: decoded escapes, plain characters, a
    // number read as text, and \/ which becomes a bare slash. Each may be stored differently, so
    // each is checked after later reads.
    auto path =
        Write(R"({"elkoh6f": {"A": [{"-dl": "caf\u00e9 \"one\"", "t3o_": "plain", "w9a4g": 12, "4mt5": "a\/b"}]}})");
    auto first = Content::ReadFile(path);
    const auto expectFirst = [](const MainData& entry) {
        EXPECT_EQ(entry.Name, "caf\u00e9 \"one\"");
        EXPECT_EQ(entry.Description, "plain");
        EXPECT_EQ(entry.ImgPath, "12");
        EXPECT_EQ(entry.FilePath, "a/b");
    };
    expectFirst(first.AllData->At("A")[0]);

    path = Replace(R"({"elkoh6f": {"A": [{"-dl": "two, which is longer than the first one", "t3o_": "x\ty"}]}})");
    // The Content is a temporary that ends with this statement, so the copied entry alone has to
    // keep its texts alive.
    const MainData kept = Content::ReadFile(path).AllData->At("A")[0];
    expectFirst(first.AllData->At("A")[0]);
    EXPECT_EQ(kept.Name, "two, which is longer than the first one");
    EXPECT_EQ(kept.Description, "x\ty");

    const MainData firstCopy = first.AllData->At("A")[0];
    // Drops the last catalogue of the first file; from here on firstCopy is what keeps those
    // texts.
    first = Content{};
    path = Replace(R"({"elkoh6f": {"A": [{"-dl": "three"}]}})");
    // Repeated reads give storage that was wrongly released or shared a chance to be overwritten
    // before the older entries are checked again.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(Content::ReadFile(path).AllData->At("A")[0].Name, "three");
    expectFirst(firstCopy);
    EXPECT_EQ(kept.Name, "two, which is longer than the first one");
}

// The parser reads a little past a document's end: a file ending anywhere near a page's end,
// where the file's own pages stop, still reads whole.
TEST_F(JsonImgStructFileTest, FilesEndingNearAPageEndRead) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::string head = R"({"elkoh6f": {"A": [{"-dl": ")";
    const std::string tail = R"("}]}})";
    // With pages of 4096 bytes, the first size leaves one byte free in the page, the second none,
    // and the third spills one byte into the next. 2 * page - 20 leaves a gap of 20 bytes. The
    // name takes up the rest: 4095 - 28 - 5 = 4062 characters for the first.
    for (std::size_t size : {page - 1, page, page + 1, 2 * page - 20, 3 * page}) {
        SCOPED_TRACE(size);
        const std::string name(size - head.size() - tail.size(), 'n');
        const auto path = Write(head + name + tail);
        // Confirms that the file has exactly the wanted size, as the case means nothing a few
        // bytes away.
        ASSERT_EQ(std::filesystem::file_size(path), size);
        EXPECT_EQ(Content::ReadFile(path).AllData->At("A")[0].Name, name);
    }
}

TEST_F(JsonImgStructFileTest, FailuresNameTheFileAndTheReasonOnOneLine) {
    // Its parent folder does not exist either, and that must still read as a missing file.
    const auto missing = _folder / "absent" / "QuillJsonFile";
    const auto empty = Write("");
    struct Case {
        const char* label;
        std::filesystem::path path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", missing, "does not exist"},
        {"folder", _folder, "it is a folder"},
        {"empty", empty, "the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto message = ReadError(c.path);
        EXPECT_THAT(message, HasSubstr("\"" + c.path.string() + "\""));
        EXPECT_THAT(message, HasSubstr(c.reason));
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }

    // Overwrites the same path that the "empty" case points at, so it has to come after the loop.
    // A parse failure must name the file as well and keep the parser's reason.
    const auto broken = Write(R"({"elkoh6f": []})");
    const auto message = ReadError(broken);
    EXPECT_THAT(message, HasSubstr("\"" + broken.string() + "\""));
    EXPECT_THAT(message, HasSubstr("\"elkoh6f\" is an array, not an object"));
}

}  // namespace
