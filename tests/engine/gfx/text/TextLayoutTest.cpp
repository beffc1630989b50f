/*
 * Lays out short and very long strings through a TextLayout and compares the resulting quads, line
 * counts, sizes and flags with what the same font predicts. Most expected numbers are derived at
 * run time, from Width, HeightOf or a second layout with plainer settings, so few checks hold
 * literal glyph metrics. Each test gets a fresh fixture and so starts with an empty atlas, while
 * the fonts are shared by the whole program. Characters are looked up by their byte offset in the
 * UTF-8 text, because visual order differs from text order in right-to-left runs. The
 * parameterised suites feed tables of cases through one test body each.
 */
#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/GlyphAtlas.h"
#include "engine/gfx/text/TextLayout.h"
#include "TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace engine::gfx {
namespace {

// Pixel size that Box and HeightOf use by default. Some case tables hold literal box sizes chosen
// for it, such as the 3 * 24 pixel height that must hold exactly three lines, so changing it can
// change which cases fit.
constexpr float Size = 20;

class TextLayoutTest : public testing::Test {
protected:
    // Must be declared before layout: members are constructed in declaration order and destroyed
    // in reverse, so the atlas exists for as long as the layout that puts glyphs into it.
    GlyphAtlas atlas;
    TextLayout layout{TestFonts(), atlas};
    const Font& font = TestFonts().Get(FontStyle::Normal);

    // Sets only the size, box and wrapping. Alignment, overflow, maxLines and spacing keep the
    // defaults of TextSettings, and tests that depend on another value set it afterwards.
    static TextSettings Box(float width, float height, TextWrapping wrapping = TextWrapping::Wrap) {
        TextSettings settings;
        settings.fontSize = Size;
        settings.boxWidth = width;
        settings.boxHeight = height;
        settings.wrapping = wrapping;
        return settings;
    }

    // Natural width of the text at Size. NoWrap and a box of a million pixels keep the box from
    // influencing the result, so it can serve as the expected width of a line or as the width of a
    // box to build.
    float Width(std::string_view text) { return layout.Measure(text, Box(1e6f, 1e6f, TextWrapping::NoWrap)).width; }

    // The first line takes ascender plus descender, and each further line adds one line height
    // times the spacing, so spacing has no effect on a single line. Both font metrics are positive
    // distances per pixel of font size. Three lines at spacing 2 give (ascender + descender + 4 *
    // line height) * size.
    float HeightOf(int lines, float size = Size, float spacing = 1) {
        return (font.Ascender() + font.Descender() + static_cast<float>(lines - 1) * font.LineHeight() * spacing) *
               size;
    }

    // Returns a reference into result, which must outlive it. Where several quads share an offset,
    // the first one in the list is returned.
    static const GlyphQuad& QuadAt(const TextLayoutResult& result, std::uint32_t byteOffset) {
        const auto found = std::find_if(result.quads.begin(), result.quads.end(),
                                        [&](const GlyphQuad& quad) { return quad.byteOffset == byteOffset; });
        // Throwing makes the test fail with the offset in the message. This also happens for a
        // space, which has no quad, and for a character merged into a ligature that is recorded at
        // an earlier offset.
        if (found == result.quads.end()) throw std::out_of_range("no quad at byte " + std::to_string(byteOffset));
        return *found;
    }

    // The ink of a line: from its leftmost quad's left edge to its rightmost quad's right edge.
    static std::pair<float, float> LineInk(const TextLayoutResult& result, int line) {
        // Starting from the opposite extremes lets the first quad of the line set both edges. A
        // line without quads returns them unchanged, with left greater than right, so callers
        // should ask only for lines that draw something.
        float left = std::numeric_limits<float>::max();
        float right = std::numeric_limits<float>::lowest();
        for (const GlyphQuad& quad : result.quads) {
            if (quad.line == line) {
                left = std::min(left, quad.x);
                right = std::max(right, quad.x + quad.width);
            }
        }
        return {left, right};
    }
};

struct WrapCase {
    const char* name;
    std::string text;
    // The box is as wide as this text on one line, plus the extra pixels.
    std::string boxText;
    float extra;
    TextWrapping wrapping;
    // Expected text of each line, in reading order, without the spaces that hang at its end. Each
    // entry must occur in text after the previous one, because the test searches for it there. An
    // empty string stands for a line that draws nothing.
    std::vector<std::string> lines;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the name of the
// case instead of a dump of its bytes.
void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class TextLayoutWrapTest : public TextLayoutTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(TextLayoutWrapTest, BreaksLinesWhereExpected) {
    const WrapCase& c = GetParam();
    // The width is clamped at zero, so a negative extra can't turn the box into one of negative
    // width.
    const float boxWidth = std::max(0.0f, Width(c.boxText) + c.extra);
    const TextLayoutResult result = layout.Layout(c.text, Box(boxWidth, 1000, c.wrapping));

    ASSERT_EQ(result.lineCount, static_cast<int>(c.lines.size()));
    float widest = 0;
    // Each search starts where the previous line ended, so a word that occurs twice matches the
    // right occurrence. For "Hello\r\nworld" the first line ends at 5 and "world" is then found at
    // 7, past the two break characters.
    std::size_t from = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        widest = std::max(widest, Width(c.lines[i]));
        // A blank line has no quad and no first character to compare, so only its share of the
        // line count and height is checked.
        if (c.lines[i].empty()) continue;
        const std::size_t start = c.text.find(c.lines[i], from);
        ASSERT_NE(start, std::string::npos);
        // Takes the lowest offset on the line, so the check doesn't depend on the order of the
        // quads. If the line has no quads, the maximum remains and the comparison fails.
        std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
        for (const GlyphQuad& quad : result.quads) {
            if (quad.line == static_cast<int>(i)) first = std::min(first, quad.byteOffset);
        }
        // Spaces draw nothing, so the line's first quad is its first other character.
        EXPECT_EQ(first, start + c.lines[i].find_first_not_of(' ')) << "line " << i;
        from = start + c.lines[i].size();
    }
    // The reported width is that of the widest line without hanging spaces: "Hello world" with
    // three trailing spaces must measure the same as without them.
    EXPECT_NEAR(result.width, widest, 0.01f);
    EXPECT_NEAR(result.height, HeightOf(result.lineCount), 0.01f);
    // The height of 1000 is ample for these cases, so fits depends on the width alone. It is false
    // for NoWrapOverflows, where "Hello world" sits in a box as wide as "Hello", and for the
    // zero-width box that still keeps one letter a line.
    EXPECT_EQ(result.fits, result.width <= boxWidth + 0.01f);
}

// Box widths are given as text, so a case states which words share a line and not a pixel count.
// The last argument turns each name into part of the test name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Latin, TextLayoutWrapTest,
    testing::Values(
        WrapCase{"ExactFitStaysOnOneLine", "Hello world", "Hello world", 0, TextWrapping::Wrap, {"Hello world"}},
        WrapCase{
            "OnePixelShortWrapsAtTheSpace", "Hello world", "Hello world", -1, TextWrapping::Wrap, {"Hello", "world"}},
        WrapCase{"GreedyFill", "Hello world again", "Hello world", 0, TextWrapping::Wrap, {"Hello world", "again"}},
        WrapCase{"TrailingSpacesHang", "Hello world   ", "Hello world", 0, TextWrapping::Wrap, {"Hello world"}},
        WrapCase{"LeadingSpacesCount", "  Hello", "  Hello", 0, TextWrapping::Wrap, {"  Hello"}},
        WrapCase{"BreakAfterHyphen", "well-known", "well-known", -1, TextWrapping::Wrap, {"well-", "known"}},
        WrapCase{"LongWordCutBetweenLetters", "Hello", "Hel", 0, TextWrapping::Wrap, {"Hel", "lo"}},
        WrapCase{"ZeroWidthBoxKeepsOneLetterALine", "ab", "", 0, TextWrapping::Wrap, {"a", "b"}},
        WrapCase{"NoWrapOverflows", "Hello world", "Hello", 0, TextWrapping::NoWrap, {"Hello world"}},
        WrapCase{"HardBreaks", "Hello\r\nworld", "Hello world", 0, TextWrapping::Wrap, {"Hello", "world"}},
        WrapCase{"TrailingBreakAddsAnEmptyLine", "Hello\n", "Hello", 0, TextWrapping::NoWrap, {"Hello", ""}},
        WrapCase{"OnlySpaces", "   ", "Hello", 0, TextWrapping::Wrap, {""}},
        WrapCase{"NoBreakBeforeClosingPunctuation",
                 "Hello world!",
                 "Hello world",
                 0,
                 TextWrapping::Wrap,
                 {"Hello", "world!"}},
        WrapCase{"NoBreakAtANoBreakSpace",
                 "Hello\u00A0world again",
                 "Hello\u00A0world",
                 0,
                 TextWrapping::Wrap,
                 {"Hello\u00A0world", "again"}},
        WrapCase{"JapaneseBreaksBetweenCharacters",
                 "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",
                 "\u65E5\u672C\u8A9E\u306E",
                 0,
                 TextWrapping::Wrap,
                 {"\u65E5\u672C\u8A9E\u306E", "\u30C6\u30AD\u30B9\u30C8"}},
        WrapCase{"ThaiBreaksBetweenWords",
                 "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
                 "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35",
                 0,
                 TextWrapping::Wrap,
                 {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "\u0E04\u0E23\u0E31\u0E1A"}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

struct AlignCase {
    HorizontalAlignment horizontal;
    VerticalAlignment vertical;
    // Share of the free space before the text: 0 at the start edge, 1 at the far edge.
    float xShare;
    float yShare;
};

void PrintTo(const AlignCase& c, std::ostream* out) {
    *out << "horizontal " << static_cast<int>(c.horizontal) << ", vertical " << static_cast<int>(c.vertical);
}

class TextLayoutAlignTest : public TextLayoutTest, public testing::WithParamInterface<AlignCase> {};

TEST_P(TextLayoutAlignTest, PlacesEachLineInTheBox) {
    const AlignCase& c = GetParam();
    const std::string text = "Hello\nHi";
    // Left and Top are set explicitly, so the reference position doesn't depend on the default
    // alignment.
    TextSettings reference = Box(300, 100);
    reference.horizontal = HorizontalAlignment::Left;
    reference.vertical = VerticalAlignment::Top;
    TextSettings settings = reference;
    settings.horizontal = c.horizontal;
    settings.vertical = c.vertical;

    const TextLayoutResult left = layout.Layout(text, reference);
    const TextLayoutResult aligned = layout.Layout(text, settings);
    ASSERT_EQ(aligned.quads.size(), left.quads.size());
    // Vertical alignment moves the block of both lines as one, so the free height is the same for
    // each. The free width below is computed per line, because a short line has more room to move
    // than a long one.
    const float freeHeight = 100 - HeightOf(2);
    // Byte 0 is the H of "Hello" and byte 6 the H of "Hi", after five letters and the line break.
    // Comparing the same glyph in both layouts cancels its side bearing.
    for (std::uint32_t offset : {0u, 6u}) {
        const float freeWidth = 300 - Width(offset == 0 ? "Hello" : "Hi");
        EXPECT_NEAR(QuadAt(aligned, offset).x - QuadAt(left, offset).x, freeWidth * c.xShare, 1.0f)
            << "byte " << offset;
        EXPECT_NEAR(QuadAt(aligned, offset).y - QuadAt(left, offset).y, freeHeight * c.yShare, 1.0f)
            << "byte " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Latin, TextLayoutAlignTest,
                         testing::Values(AlignCase{HorizontalAlignment::Left, VerticalAlignment::Top, 0, 0},
                                         AlignCase{HorizontalAlignment::Center, VerticalAlignment::Middle, 0.5f, 0.5f},
                                         AlignCase{HorizontalAlignment::Right, VerticalAlignment::Bottom, 1, 1},
                                         AlignCase{HorizontalAlignment::Start, VerticalAlignment::Bottom, 0, 1},
                                         AlignCase{HorizontalAlignment::End, VerticalAlignment::Middle, 1, 0.5f}));

TEST_F(TextLayoutTest, TopLeftTextStartsAtTheBoxCorner) {
    TextSettings settings = Box(300, 100);
    const TextLayoutResult result = layout.Layout("Hi", settings);
    const GlyphQuad& h = QuadAt(result, 0);
    // The few pixels allow for the side bearing, the gap between the pen position and the ink of
    // the glyph.
    EXPECT_NEAR(h.x, 0, 3);
    // The cap height is a little under the ascender.
    EXPECT_GE(h.y, 0);
    EXPECT_LT(h.y, font.Ascender() * Size / 2);
    // H stands on the baseline, so its bottom edge shows where the first baseline lies: one
    // ascender below the top of the box, rounded to a whole pixel.
    EXPECT_NEAR(h.y + h.height, std::round(font.Ascender() * Size), 1);
}

TEST_F(TextLayoutTest, LineSpacingMultipliesTheDistanceBetweenBaselines) {
    TextSettings settings = Box(300, 300);
    const TextLayoutResult single = layout.Layout("a\nb\nc", settings);
    settings.lineSpacing = 2;
    const TextLayoutResult doubled = layout.Layout("a\nb\nc", settings);
    EXPECT_NEAR(doubled.height, HeightOf(3, Size, 2), 0.01f);
    // Byte 4 is the c on the third line, two baseline gaps below the first. Doubling the spacing
    // widens each gap by one line height, so c moves down by two.
    EXPECT_NEAR(QuadAt(doubled, 4).y - QuadAt(single, 4).y, 2 * font.LineHeight() * Size, 1.0f);
}

TEST_F(TextLayoutTest, UnboundedBoxNeverWrapsAndAlignsWithinTheText) {
    TextSettings settings = Box(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    settings.horizontal = HorizontalAlignment::Center;
    settings.vertical = VerticalAlignment::Bottom;
    const TextLayoutResult result = layout.Layout("Hello wide world", settings);
    EXPECT_EQ(result.lineCount, 1);
    EXPECT_TRUE(result.fits);
    // Half of an infinite free width is no usable position. The line is centred within the width
    // of the text instead, and as the only line it fills that width and starts at zero.
    EXPECT_NEAR(QuadAt(result, 0).x, 0, 3);
}

TEST_F(TextLayoutTest, EmptyTextHasNoLinesAndFitsAnyBox) {
    const TextLayoutResult result = layout.Layout("", Box(0, 0));
    EXPECT_TRUE(result.quads.empty());
    EXPECT_EQ(result.lineCount, 0);
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.height, 0);
    EXPECT_TRUE(result.fits);
}

TEST_F(TextLayoutTest, InvalidUtf8IsDrawnAsReplacementCharacters) {
    // 0xFF can't occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the text cuts
    // short. Each bad byte becomes its own replacement character at its own offset, which gives
    // four quads.
    const TextLayoutResult result = layout.Layout("ab\xFF\xC3", Box(300, 100));
    ASSERT_EQ(result.quads.size(), 4u);
    const std::uint32_t replacement = font.GlyphIndex(U'\uFFFD');
    EXPECT_EQ(QuadAt(result, 2).glyphId, replacement);
    EXPECT_EQ(QuadAt(result, 3).glyphId, replacement);
}

TEST_F(TextLayoutTest, QuadsSampleTheirGlyphFromTheAtlas) {
    const TextLayoutResult result = layout.Layout("Ag", Box(300, 100));
    ASSERT_EQ(result.quads.size(), 2u);
    for (const GlyphQuad& quad : result.quads) {
        // The atlas is searched by font, glyph and pixel size, so the lookup must use the size of
        // the layout. The comparisons below are exact because quads are expected to carry the
        // values of the entry unchanged.
        const GlyphEntry* entry = atlas.Find(font, quad.glyphId, Size);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(quad.page, entry->page);
        EXPECT_EQ(quad.width, entry->width);
        EXPECT_EQ(quad.height, entry->height);
        EXPECT_EQ(quad.u0, entry->u0);
        EXPECT_EQ(quad.v1, entry->v1);
    }
    // The descender of g reaches below the baseline that A sits on.
    EXPECT_GT(QuadAt(result, 1).y + QuadAt(result, 1).height, QuadAt(result, 0).y + QuadAt(result, 0).height);
}

TEST_F(TextLayoutTest, ArabicReadsRightToLeftFromTheRightEdge) {
    // Beh, yeh, teh.
    const std::string text = "\u0628\u064A\u062A";
    const TextLayoutResult result = layout.Layout(text, Box(300, 100));
    ASSERT_EQ(result.quads.size(), 3u);
    // Each letter takes two bytes, so offsets 0, 2 and 4 are the letters in reading order, and
    // their x must fall as the offset rises.
    EXPECT_GT(QuadAt(result, 0).x, QuadAt(result, 2).x);
    EXPECT_GT(QuadAt(result, 2).x, QuadAt(result, 4).x);
    // Start alignment means the right edge for right-to-left text.
    EXPECT_NEAR(LineInk(result, 0).second, 300, 3);
    const char32_t letters[] = {U'\u0628', U'\u064A', U'\u062A'};
    // Joined letters take contextual forms, whose glyphs differ from the ones the font maps to the
    // bare characters. Equal glyph ids would mean the text was placed without being shaped.
    for (const GlyphQuad& quad : result.quads) EXPECT_NE(quad.glyphId, font.GlyphIndex(letters[quad.byteOffset / 2]));

    TextSettings left = Box(300, 100);
    left.horizontal = HorizontalAlignment::Left;
    EXPECT_NEAR(LineInk(layout.Layout(text, left), 0).first, 0, 3);
}

TEST_F(TextLayoutTest, LamAlefLaysOutFewerGlyphsThanCharacters) {
    const TextLayoutResult result = layout.Layout("\u0633\u0644\u0627\u0645", Box(300, 100));
    // Lam at byte 2 and alef at byte 4 merge into one glyph recorded at byte 2. Four characters
    // therefore give three quads, at 0, 2 and 6.
    EXPECT_EQ(result.quads.size(), 3u);
    EXPECT_GT(QuadAt(result, 0).x, QuadAt(result, 2).x);
    EXPECT_GT(QuadAt(result, 2).x, QuadAt(result, 6).x);
}

TEST_F(TextLayoutTest, HebrewReadsRightToLeft) {
    // Shalom: shin, lamed, vav, final mem.
    const TextLayoutResult result = layout.Layout("\u05E9\u05DC\u05D5\u05DD", Box(300, 100));
    ASSERT_EQ(result.quads.size(), 4u);
    // Compares each letter with the next, at offsets 0, 2 and 4. The loop stops before 6, the last
    // letter, which has no successor.
    for (std::uint32_t offset = 0; offset < 6; offset += 2)
        EXPECT_GT(QuadAt(result, offset).x, QuadAt(result, offset + 2).x) << "byte " << offset;
    EXPECT_NEAR(LineInk(result, 0).second, 300, 3);
}

TEST_F(TextLayoutTest, MixedParagraphsFollowTheBidiAlgorithm) {
    // A left-to-right paragraph with a Hebrew word: the word reads right to left in place.
    const TextLayoutResult latin = layout.Layout("abc \u05D0\u05D1\u05D2 def", Box(500, 100));
    // "abc " takes four bytes, so the Hebrew letters lie at 4, 6 and 8, the second space at 10 and
    // d at 11. The expected order from left to right is a, c, gimel, alef, d.
    const float a = QuadAt(latin, 0).x, c = QuadAt(latin, 2).x;
    const float alef = QuadAt(latin, 4).x, gimel = QuadAt(latin, 8).x;
    const float d = QuadAt(latin, 11).x;
    EXPECT_LT(a, c);
    EXPECT_LT(c, gimel);
    EXPECT_LT(gimel, alef);
    EXPECT_LT(alef, d);

    // A right-to-left paragraph with a number: the digits keep their order, left of the word.
    const TextLayoutResult arabic = layout.Layout("\u0639\u062F\u062F 123", Box(500, 100));
    const float ain = QuadAt(arabic, 0).x, dal = QuadAt(arabic, 4).x;
    // Three two-byte letters and a space take bytes 0 to 6, so the digits are at 7, 8 and 9.
    const float one = QuadAt(arabic, 7).x, three = QuadAt(arabic, 9).x;
    EXPECT_GT(ain, dal);
    EXPECT_LT(one, three);
    EXPECT_LT(three, dal);
    EXPECT_NEAR(LineInk(arabic, 0).second, 500, 3);
}

TEST_F(TextLayoutTest, RightToLeftWrapsInReadingOrder) {
    // Two Hebrew words in a box one word wide: the first word is on the first line, at the right.
    const std::string first = "\u05E9\u05DC\u05D5\u05DD";
    const std::string text = first + " " + first;
    // The two extra pixels keep rounding from cutting the word itself. The space and the second
    // word are still far too wide for the first line.
    const TextLayoutResult result = layout.Layout(text, Box(Width(first) + 2, 200));
    ASSERT_EQ(result.lineCount, 2);
    EXPECT_EQ(QuadAt(result, 0).line, 0);
    // The first word is eight bytes long and the space is byte 8, so the second word starts at
    // byte 9.
    EXPECT_EQ(QuadAt(result, 9).line, 1);
    EXPECT_NEAR(LineInk(result, 0).second, Width(first) + 2, 3);
}

struct AutoSizeCase {
    const char* name;
    std::string text;
    float boxWidth;
    float boxHeight;
    TextWrapping wrapping;
    float minSize;
    float maxSize;
    // Zero when the pick is a size strictly inside the range, to be checked by fitting.
    float expected;
};

void PrintTo(const AutoSizeCase& c, std::ostream* out) { *out << c.name; }

class TextLayoutAutoSizeTest : public TextLayoutTest, public testing::WithParamInterface<AutoSizeCase> {};

TEST_P(TextLayoutAutoSizeTest, PicksTheLargestSizeThatFits) {
    const AutoSizeCase& c = GetParam();
    TextSettings settings = Box(c.boxWidth, c.boxHeight, c.wrapping);
    settings.autoSize = true;
    settings.minSize = c.minSize;
    settings.maxSize = c.maxSize;
    const TextMeasurement measured = layout.Measure(c.text, settings);
    const TextLayoutResult laid = layout.Layout(c.text, settings);
    // Measure and Layout must settle on the same size and line count for the same settings, or a
    // caller that reserves space by measuring would get text of another size.
    EXPECT_EQ(laid.fontSize, measured.fontSize);
    EXPECT_EQ(laid.lineCount, measured.lineCount);

    if (c.expected > 0) {
        EXPECT_EQ(measured.fontSize, c.expected);
        return;
    }
    EXPECT_GT(measured.fontSize, c.minSize);
    EXPECT_LT(measured.fontSize, c.maxSize);
    // Sizes are picked in whole pixels, so the next candidate is exactly one larger. That the
    // picked size fits and the one above it doesn't shows that the search stopped neither too
    // early nor too late.
    EXPECT_EQ(measured.fontSize, std::round(measured.fontSize));
    EXPECT_TRUE(measured.fits);
    TextSettings fixed = Box(c.boxWidth, c.boxHeight, c.wrapping);
    fixed.fontSize = measured.fontSize + 1;
    EXPECT_FALSE(layout.Measure(c.text, fixed).fits);
}

// The table includes the edges of the range: when nothing fits the minimum is used even though it
// overflows, a minimum of 30 above a maximum of 20 yields 30, and a maximum of 20.6 rounds to 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLayoutAutoSizeTest,
    testing::Values(
        AutoSizeCase{"FitsAtMax", "OK", 400, 200, TextWrapping::Wrap, 10, 40, 40},
        AutoSizeCase{"WrappedTextShrinks", "The quick brown fox jumps over the lazy dog", 200, 60, TextWrapping::Wrap,
                     8, 60, 0},
        AutoSizeCase{"SingleLineShrinksToTheWidth", "Hello world", 100, 100, TextWrapping::NoWrap, 4, 60, 0},
        AutoSizeCase{"ArabicShrinks", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 120,
                     200, TextWrapping::NoWrap, 4, 60, 0},
        AutoSizeCase{"NothingFitsUsesMin", "Hello", 1, 1, TextWrapping::Wrap, 10, 40, 10},
        AutoSizeCase{"MinAboveMaxUsesMin", "OK", 400, 200, TextWrapping::Wrap, 30, 20, 30},
        AutoSizeCase{"EmptyTextFitsAtMax", "", 10, 10, TextWrapping::Wrap, 10, 40, 40},
        AutoSizeCase{"RangeRoundsToWholePixels", "OK", 400, 200, TextWrapping::Wrap, 10.4f, 20.6f, 21}),
    [](const testing::TestParamInfo<AutoSizeCase>& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, AWordTooLongForItsLineIsCutBetweenGraphemesOnly) {
    // Each flag is two regional indicators, one grapheme: a box too narrow for anything keeps
    // a whole flag a line. So does a letter with its combining accent.
    const std::string flags = "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";
    const std::string accents = "e\u0301e\u0301e\u0301";
    // A flag is two code points of four bytes, hence 8, and e with its accent is one byte plus
    // two, hence 3. Dividing an offset by that gives the index of the grapheme, which must equal
    // its line: byte 12 of the flags gives 12 / 8 = 1, the second line.
    for (const auto& [text, bytesAGrapheme] : {std::pair{flags, 8u}, std::pair{accents, 3u}}) {
        const TextLayoutResult result = layout.Layout(text, Box(0, 1000));
        ASSERT_EQ(result.lineCount, 3) << text;
        for (const GlyphQuad& quad : result.quads)
            EXPECT_EQ(quad.byteOffset / bytesAGrapheme, static_cast<std::uint32_t>(quad.line)) << text;
    }
}

struct EllipsisCase {
    const char* name;
    std::string text;
    float boxWidth;
    float boxHeight;
    TextWrapping wrapping;
    // Zero means no limit, so only the box height restricts the lines.
    int maxLines;
    int lines;
    bool ellipsis;
};

void PrintTo(const EllipsisCase& c, std::ostream* out) { *out << c.name; }

class TextLayoutEllipsisTest : public TextLayoutTest, public testing::WithParamInterface<EllipsisCase> {};

TEST_P(TextLayoutEllipsisTest, KeepsTheLinesThatFitAndEndsCutTextWithAnEllipsis) {
    const EllipsisCase& c = GetParam();
    TextSettings settings = Box(c.boxWidth, c.boxHeight, c.wrapping);
    settings.overflow = TextOverflow::Ellipsis;
    settings.maxLines = c.maxLines;
    const TextLayoutResult result = layout.Layout(c.text, settings);
    EXPECT_EQ(result.lineCount, c.lines);
    EXPECT_EQ(result.truncated, c.ellipsis);
    // Measuring must count the lines left after the cut, not those of the whole text.
    EXPECT_EQ(layout.Measure(c.text, settings).lineCount, c.lines);
    const std::uint32_t ellipsis = font.GlyphIndex(0x2026);
    const auto ellipses = std::count_if(result.quads.begin(), result.quads.end(),
                                        [&](const GlyphQuad& q) { return q.glyphId == ellipsis; });
    EXPECT_EQ(ellipses, c.ellipsis ? 1 : 0);
    if (c.ellipsis) {
        // The ellipsis is the last thing on the last line.
        const GlyphQuad* last = nullptr;
        // The rightmost quad is found by position, so the check doesn't rely on the order of the
        // quads.
        for (const GlyphQuad& quad : result.quads)
            if (quad.line == c.lines - 1 && (!last || quad.x > last->x)) last = &quad;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->glyphId, ellipsis);
    }
    for (const GlyphQuad& quad : result.quads) {
        EXPECT_GE(quad.x, -1.0f);
        EXPECT_LE(quad.x + quad.width, c.boxWidth + 1.0f) << "glyph " << quad.glyphId << " on line " << quad.line;
        // The slack of 0.3 * Size, six pixels, leaves room for ink that reaches below the nominal
        // height of the text.
        EXPECT_LE(quad.y + quad.height, result.height + Size * 0.3f);
    }
    EXPECT_LE(result.width, c.boxWidth + 0.01f);
    // Only a box too short for one line is overrun, by that one line.
    EXPECT_LE(result.height, std::max(c.boxHeight, HeightOf(1)) + 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLayoutEllipsisTest,
    testing::Values(
        EllipsisCase{"FittingTextIsLeftAlone", "Hello world", 400, 100, TextWrapping::Wrap, 2, 1, false},
        EllipsisCase{"MaxLinesCutsTheRest", "one two three four five six seven eight nine ten", 100, 1000,
                     TextWrapping::Wrap, 2, 2, true},
        EllipsisCase{"BoxHeightCutsTheRest", "one two three four five six seven eight nine ten", 100, 3 * 24,
                     TextWrapping::Wrap, 0, 3, true},
        EllipsisCase{"BoxShorterThanALineKeepsOne", "one two three four", 60, 5, TextWrapping::Wrap, 0, 1, true},
        EllipsisCase{"OneLineTooWideIsCut", "Hello wonderful world", 120, 100, TextWrapping::NoWrap, 0, 1, true},
        EllipsisCase{"LongWordIsCutBeforeTheEllipsis", "Pneumonoultramicroscopicsilicovolcanoconiosis", 150, 30,
                     TextWrapping::Wrap, 0, 1, true}),
    [](const testing::TestParamInfo<EllipsisCase>& info) { return std::string(info.param.name); });

struct LongTextCase {
    const char* name;
    std::string text;
    TextSettings settings;
    int lines;  // 0: as many as the laid-out part holds
};

void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.name; }

class TextLayoutLongTextTest : public TextLayoutTest, public testing::WithParamInterface<LongTextCase> {};

// A text of a megabyte is laid out as far as its box shows it, and a box that shows it all gets
// its first MaxLaidOutBytes: cut between characters, ending in an ellipsis, marked truncated.
// (Measured whole at every line, an unbroken megabyte never finished.)
TEST_P(TextLayoutLongTextTest, ShowsTheStartOfAMegabyteEndedByAnEllipsis) {
    const LongTextCase& c = GetParam();
    // The second layout runs with the glyphs of the first already in the atlas, and must give the
    // same outcome. Both results exist before the loop body first runs.
    for (const TextLayoutResult& result : {layout.Layout(c.text, c.settings), layout.Layout(c.text, c.settings)}) {
        EXPECT_TRUE(result.truncated);
        if (c.lines > 0) EXPECT_EQ(result.lineCount, c.lines);
        ASSERT_FALSE(result.quads.empty());
        const std::uint32_t ellipsis = font.GlyphIndex(0x2026);
        const GlyphQuad* last = &result.quads.front();
        for (const GlyphQuad& quad : result.quads) {
            // Picks the last quad in reading position: a later line wins, and on the same line the
            // one further right.
            if (quad.line > last->line || (quad.line == last->line && quad.x > last->x)) last = &quad;
            EXPECT_LT(quad.byteOffset, TextLayout::MaxLaidOutBytes + 3);
            // Cut between characters: never inside one, which would draw a replacement glyph.
            EXPECT_NE((static_cast<unsigned char>(c.text[quad.byteOffset]) & 0xC0), 0x80);
            EXPECT_NE(quad.glyphId, font.GlyphIndex(0xFFFD));
        }
        EXPECT_EQ(last->glyphId, ellipsis);
        EXPECT_EQ(layout.Measure(c.text, c.settings).lineCount, result.lineCount);
    }
}

// A small box with a narrow size range and two lines at most, so a megabyte of text overflows it
// even at the smallest size.
TextSettings CardName() {
    TextSettings settings;
    settings.boxWidth = 300;
    settings.boxHeight = 70;
    settings.autoSize = true;
    settings.minSize = 18;
    settings.maxSize = 24;
    settings.maxLines = 2;
    settings.overflow = TextOverflow::Ellipsis;
    return settings;
}

// The infinite height shows every line, so only the byte limit of the layout can end the text. No
// overflow mode is set here, yet the test still expects a truncated result ending in an ellipsis.
TextSettings Scrolled() {
    TextSettings settings;
    settings.fontSize = 30;
    settings.boxWidth = 600;
    settings.boxHeight = std::numeric_limits<float>::infinity();
    return settings;
}

// Without wrapping the text stays on one line by itself, so maxLines is cleared and the width
// alone decides where the cut falls.
TextSettings OneLine() {
    TextSettings settings = CardName();
    settings.wrapping = TextWrapping::NoWrap;
    settings.maxLines = 0;
    return settings;
}

// Appends whole pieces until the length is reached, so a multi-byte character is never split and
// the text may run slightly over: "word " for 1048576 bytes gives 1048580. The reserve covers that
// surplus. The piece must not be empty, or the loop would never end.
std::string Repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLayoutLongTextTest,
                         testing::Values(LongTextCase{"UnbrokenName", std::string(1 << 20, 'W'), CardName(), 2},
                                         LongTextCase{"WordsName", Repeated("word ", 1 << 20), CardName(), 2},
                                         LongTextCase{"TwoByteLetters", Repeated("\u00e9", 1 << 20), CardName(), 2},
                                         LongTextCase{"OneLineOfWords", Repeated("word ", 1 << 20), OneLine(), 1},
                                         LongTextCase{"ScrolledWords", Repeated("word ", 1 << 20), Scrolled(), 0},
                                         LongTextCase{"ScrolledUnbroken", Repeated("\u0416", 1 << 20), Scrolled(), 0},
                                         LongTextCase{"ScrolledLines", Repeated("a\n", 1 << 20), Scrolled(), 0}),
                         [](const testing::TestParamInfo<LongTextCase>& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, AutoSizeShrinksBeforeItCutsToMaxLines) {
    TextSettings settings = Box(200, 1000);
    settings.autoSize = true;
    settings.minSize = 8;
    settings.maxSize = 40;
    settings.maxLines = 2;
    settings.overflow = TextOverflow::Ellipsis;
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const TextLayoutResult result = layout.Layout(text, settings);
    // A smaller size exists at which the whole sentence fits in two lines, so auto sizing must
    // find it and leave nothing to cut. The ellipsis is only for text that is too long even at the
    // minimum size.
    EXPECT_TRUE(result.fits);
    EXPECT_FALSE(result.truncated);
    EXPECT_LE(result.lineCount, 2);
    EXPECT_GT(result.fontSize, 8);
    EXPECT_LT(result.fontSize, 40);
}

TEST_F(TextLayoutTest, OnlyLayoutRasterisesAndOnlyAtTheChosenSize) {
    TextSettings settings = Box(200, 60);
    settings.autoSize = true;
    settings.minSize = 8;
    settings.maxSize = 60;
    const std::string text = "The quick brown fox jumps over the lazy dog";
    layout.Measure(text, settings);
    // Auto sizing may try many sizes, and rasterising each would fill the atlas with glyphs that
    // are never drawn. Measuring must therefore leave it empty.
    EXPECT_EQ(atlas.GlyphCount(), 0u);

    const TextLayoutResult result = layout.Layout(text, settings);
    std::set<std::uint32_t> glyphs;
    // Shapes the text separately to learn which glyphs it needs. The set drops repeats, since a
    // letter used several times takes one atlas entry. The space counts too, although it draws no
    // quad.
    for (const ShapedGlyph& glyph : layout.Shaper().Shape(text, FontStyle::Normal).glyphs) {
        glyphs.insert(glyph.glyphId);
        EXPECT_NE(atlas.Find(font, glyph.glyphId, result.fontSize), nullptr);
    }
    // Equal counts show that no glyph was stored at a size other than the chosen one.
    EXPECT_EQ(atlas.GlyphCount(), glyphs.size());
}

TEST_F(TextLayoutTest, RejectsSettingsThatAreNotSizes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    std::vector<TextSettings> cases;
    // Starts each case from valid settings and changes only what is under test, so an exception
    // can come from nothing else.
    const auto add = [&](auto change) {
        TextSettings settings = Box(100, 100);
        change(settings);
        cases.push_back(settings);
    };
    add([](TextSettings& s) { s.fontSize = 0; });
    add([](TextSettings& s) { s.fontSize = -3; });
    add([&](TextSettings& s) { s.fontSize = nan; });
    // An infinite font size is refused, while an infinite box is valid and means unbounded.
    add([&](TextSettings& s) { s.fontSize = infinity; });
    add([](TextSettings& s) { s.lineSpacing = -1; });
    add([&](TextSettings& s) { s.boxWidth = nan; });
    // The size range matters only when autoSize is on, so the two range cases switch it on first.
    add([&](TextSettings& s) {
        s.autoSize = true;
        s.minSize = nan;
    });
    add([](TextSettings& s) {
        s.autoSize = true;
        s.maxSize = 0;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_THROW(layout.Measure("Hi", cases[i]), std::invalid_argument) << "case " << i;
        EXPECT_THROW(layout.Layout("Hi", cases[i]), std::invalid_argument) << "case " << i;
    }
    // A negative box is an empty one, as UI rects briefly are while they animate.
    TextSettings negative = Box(-5, -5);
    EXPECT_FALSE(layout.Measure("Hi", negative).fits);
}

}  // namespace
}  // namespace engine::gfx
