/*
 * Runs one table of byte strings through DecodeUtf8 and compares both the code points and the byte
 * offset where each began. The table covers valid sequences of every length, then stray,
 * truncated, overlong and out-of-range ones, which must decode to replacement characters without
 * losing the position of what follows.
 */
#include "engine/gfx/text/Utf8.h"

#include <gtest/gtest.h>

namespace engine::gfx {
namespace {

// codePoints and offsets run in parallel, so a row needs as many of one as of the other.
struct Utf8Case {
    const char* name;
    std::string_view bytes;
    std::u32string codePoints;
    std::vector<std::uint32_t> offsets;
};

constexpr char32_t R = ReplacementCharacter;

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8DecodeTest : public testing::TestWithParam<Utf8Case> {};

// A truncated but so far valid prefix becomes one replacement: F0 9F 98 before "a" gives offsets 0
// and 3. A byte that cannot continue the sequence is judged afresh, so E0 80 AF gives three,
// because E0 needs A0 to BF next.
TEST_P(Utf8DecodeTest, DecodesOrReplacesEachMaximalSubpart) {
    const Utf8Case& c = GetParam();
    const DecodedText decoded = DecodeUtf8(c.bytes);
    EXPECT_EQ(decoded.codePoints, c.codePoints);
    EXPECT_EQ(decoded.byteOffsets, c.offsets);
}

// Some literals are split because a hex escape takes every hex digit after it, so "\x80a" would be
// read as a single escape. Names become test name suffixes and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8DecodeTest,
                         testing::Values(Utf8Case{"Empty", "", U"", {}},
                                         Utf8Case{"AllLengths",
                                                  "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                                  U"a\u00E9\u20AC\U0001F600",
                                                  {0, 1, 3, 6}},
                                         Utf8Case{"StrayContinuation",
                                                  "\x80"
                                                  "a",
                                                  {R, U'a'},
                                                  {0, 1}},
                                         Utf8Case{"InvalidLead", "\xFF\xFE", {R, R}, {0, 1}},
                                         Utf8Case{"TruncatedAtEnd", "a\xC3", {U'a', R}, {0, 1}},
                                         Utf8Case{"TruncatedBeforeAscii",
                                                  "\xF0\x9F\x98"
                                                  "a",
                                                  {R, U'a'},
                                                  {0, 3}},
                                         Utf8Case{"OverlongTwoBytes", "\xC0\xAF", {R, R}, {0, 1}},
                                         Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", {R, R, R}, {0, 1, 2}},
                                         Utf8Case{"Surrogate", "\xED\xA0\x80", {R, R, R}, {0, 1, 2}},
                                         Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", {R, R, R, R}, {0, 1, 2, 3}},
                                         Utf8Case{"LargestCodePoint", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", {0}}),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::gfx
