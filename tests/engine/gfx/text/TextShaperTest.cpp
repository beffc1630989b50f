/*
 * Shapes short UTF-8 strings and checks the paragraphs, runs, clusters and glyphs that come back,
 * then follows one emoji on into the glyph atlas. Clusters and runs belong to a paragraph, while
 * glyphs sit in one array for the whole text, which a cluster reaches through its start index and
 * count. Offsets are in bytes of the input, not characters. ASSERT guards the counts and pointers
 * that later lines depend on, so a wrong result ends the test before a bad access.
 */
#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/GlyphAtlas.h"
#include "engine/gfx/text/TextShaper.h"
#include "TestFonts.h"

#include <hb.h>

#include <cmath>

#include <gtest/gtest.h>

namespace engine::gfx {
namespace {

// GoogleTest builds a new fixture for each test, so a test never sees results cached by another
// test's shaper.
class TextShaperTest : public testing::Test {
protected:
    TextShaper shaper{TestFonts()};
    // Runs are compared with this face by address, so it must come from the same font set the
    // shaper was given.
    const Font& font = TestFonts().Get(FontStyle::Normal);

    // Sums over the glyphs of all paragraphs; text without glyphs gives 0.
    static float Advance(const ShapedText& shaped) {
        float advance = 0;
        for (const ShapedGlyph& glyph : shaped.glyphs) advance += glyph.advance;
        return advance;
    }

    // Keeps the order of the glyph array, so an index matches a character only for left-to-right
    // text with one glyph per character.
    static std::vector<std::uint32_t> GlyphIds(const ShapedText& shaped) {
        std::vector<std::uint32_t> ids;
        for (const ShapedGlyph& glyph : shaped.glyphs) ids.push_back(glyph.glyphId);
        return ids;
    }
};

TEST_F(TextShaperTest, ArabicLettersTakeTheirJoiningForms) {
    // Beh, yeh, teh: initial, medial and final forms, each unlike the letter on its own.
    const ShapedText& shaped = shaper.Shape("\u0628\u064A\u062A", FontStyle::Normal);
    ASSERT_EQ(shaped.paragraphs.size(), 1u);
    const ShapedParagraph& paragraph = shaped.paragraphs[0];
    EXPECT_TRUE(paragraph.rightToLeft);
    ASSERT_EQ(paragraph.clusters.size(), 3u);
    const char32_t letters[] = {U'\u0628', U'\u064A', U'\u062A'};
    for (int i = 0; i < 3; ++i) {
        const ShapedCluster& cluster = paragraph.clusters[i];
        // Each of these letters takes two bytes in UTF-8, so the offsets are 0, 2 and 4, in
        // reading order even though the paragraph runs right to left.
        EXPECT_EQ(cluster.byteOffset, static_cast<std::uint32_t>(2 * i));
        ASSERT_EQ(cluster.glyphCount, 1u);
        // Going through glyphStart avoids assuming that glyphs are stored in the same order as
        // clusters.
        const std::uint32_t joined = shaped.glyphs[cluster.glyphStart].glyphId;
        // GlyphIndex maps the code point straight to a glyph without shaping, so an equal id would
        // mean that no joining form was substituted.
        EXPECT_NE(joined, font.GlyphIndex(letters[i])) << "letter " << i;
        const ShapedText& alone = shaper.Shape(std::string("\u0628\u064A\u062A").substr(2 * i, 2), FontStyle::Normal);
        EXPECT_NE(joined, alone.glyphs.at(0).glyphId) << "letter " << i;
    }
    EXPECT_EQ(paragraph.runs.at(0).script, static_cast<std::uint32_t>(HB_SCRIPT_ARABIC));
}

TEST_F(TextShaperTest, LamAlefBecomesOneLigature) {
    // Salam: seen, lam, alef, meem. Lam and alef share one glyph.
    const ShapedText& shaped = shaper.Shape("\u0633\u0644\u0627\u0645", FontStyle::Normal);
    EXPECT_EQ(shaped.glyphs.size(), 3u);
    const auto& clusters = shaped.paragraphs.at(0).clusters;
    ASSERT_EQ(clusters.size(), 3u);
    // Seen fills bytes 0-1, lam 2-3, alef 4-5 and meem 6-7. The ligature's cluster therefore
    // starts at 2 and counts two characters, and meem's starts at 6.
    EXPECT_EQ(clusters[1].characterCount, 2u);
    EXPECT_EQ(clusters[1].byteOffset, 2u);
    EXPECT_EQ(clusters[2].byteOffset, 6u);
}

TEST_F(TextShaperTest, MixedParagraphSplitsIntoRunsByDirectionAndScript) {
    const ShapedText& shaped = shaper.Shape("abc \u05D0\u05D1\u05D2 def", FontStyle::Normal);
    const ShapedParagraph& paragraph = shaped.paragraphs.at(0);
    EXPECT_FALSE(paragraph.rightToLeft);
    // The spaces are neutral and take the paragraph's level 0, so they join the Latin runs on
    // either side instead of forming runs of their own.
    ASSERT_EQ(paragraph.runs.size(), 3u);
    EXPECT_EQ(paragraph.runs[0].level, 0);
    // Odd levels run right to left, even ones left to right.
    EXPECT_EQ(paragraph.runs[1].level, 1);
    EXPECT_EQ(paragraph.runs[1].script, static_cast<std::uint32_t>(HB_SCRIPT_HEBREW));
    EXPECT_EQ(paragraph.runs[2].level, 0);
    // Clusters stay in reading order across runs.
    for (std::size_t i = 1; i < paragraph.clusters.size(); ++i)
        EXPECT_LT(paragraph.clusters[i - 1].byteOffset, paragraph.clusters[i].byteOffset);
}

TEST_F(TextShaperTest, ForcedDirectionOverridesTheFirstStrongCharacter) {
    EXPECT_TRUE(shaper.Shape("abc", FontStyle::Normal, TextDirection::RightToLeft).paragraphs.at(0).rightToLeft);
    EXPECT_FALSE(shaper.Shape("\u05D0", FontStyle::Normal, TextDirection::LeftToRight).paragraphs.at(0).rightToLeft);
    // Digits alone carry no strong direction.
    EXPECT_FALSE(shaper.Shape("123", FontStyle::Normal).paragraphs.at(0).rightToLeft);
}

TEST_F(TextShaperTest, HardBreaksSplitParagraphs) {
    // Empty text has no paragraph at all, unlike the empty one that follows a final newline below.
    EXPECT_TRUE(shaper.Shape("", FontStyle::Normal).paragraphs.empty());
    const ShapedText& shaped = shaper.Shape("a\r\nb\n\n\xD7\x90\n", FontStyle::Normal);
    // The CR LF pair counts as one break, giving "a", "b", an empty line, alef and an empty last
    // line. With "a" at byte 0 and the pair at 1 and 2, "b" starts at byte 3.
    ASSERT_EQ(shaped.paragraphs.size(), 5u);
    EXPECT_EQ(shaped.paragraphs[0].clusters.size(), 1u);
    EXPECT_EQ(shaped.paragraphs[1].clusters.at(0).byteOffset, 3u);
    EXPECT_TRUE(shaped.paragraphs[2].clusters.empty());
    EXPECT_TRUE(shaped.paragraphs[3].rightToLeft);
    EXPECT_TRUE(shaped.paragraphs[4].clusters.empty());
}

TEST_F(TextShaperTest, TabsAndControlsShapeAsSpaces) {
    const std::uint32_t space = font.GlyphIndex(U' ');
    // The glyphs are a, tab, b and the control character, so indices 1 and 3 are the two that must
    // become spaces.
    EXPECT_EQ(GlyphIds(shaper.Shape("a\tb\x01", FontStyle::Normal))[1], space);
    EXPECT_EQ(GlyphIds(shaper.Shape("a\tb\x01", FontStyle::Normal))[3], space);
}

TEST_F(TextShaperTest, BoldAndNormalAreCachedApartAndEvictionKeepsResultsRight) {
    // With room for one result, each change of style below pushes out the one before. Advances are
    // therefore copied into floats before the next call.
    TextShaper small(TestFonts(), 1);
    const float normal = Advance(small.Shape("Hello", FontStyle::Normal));
    const float bold = Advance(small.Shape("Hello", FontStyle::Bold));
    EXPECT_GT(bold, normal);
    // The bold result has replaced this one, so it is shaped afresh and must measure the same.
    EXPECT_FLOAT_EQ(Advance(small.Shape("Hello", FontStyle::Normal)), normal);
    EXPECT_EQ(small.CachedCount(), 1u);
}

TEST_F(TextShaperTest, ScriptsTheFaceLacksShapeWithAFallbackFaceEachInItsOwnRun) {
    struct Case {
        const char* text;
        const char* family;  // part of the fallback face's family name
        bool color;
    };
    const Case cases[] = {
        {"\u65E5\u672C\u8A9E", "CJK", false},
        {"\u4E2D\u6587", "CJK", false},
        {"\uD55C\uAD6D\uC5B4", "CJK", false},
        {"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", "Thai", false},
        {"\u0939\u093F\u0928\u094D\u0926\u0940", "Devanagari", false},
        {"\U0001F600\U0001F44D\U0001F3FD", "Emoji", true},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("Mod ") + c.text + " ok";
        const ShapedText& shaped = shaper.Shape(text, FontStyle::Normal);
        const ShapedParagraph& paragraph = shaped.paragraphs.at(0);
        // The Latin words keep the app's face; the other script gets a face of its own.
        ASSERT_GE(paragraph.runs.size(), 3u) << c.text;
        // Fallback must not spread to the Latin words at either end, even though they share a
        // paragraph with the other script.
        EXPECT_EQ(paragraph.runs.front().font, &font) << c.text;
        EXPECT_EQ(paragraph.runs.back().font, &font) << c.text;
        const Font* other = nullptr;
        for (const ShapedRun& run : paragraph.runs) {
            if (run.font != &font) other = run.font;
        }
        ASSERT_NE(other, nullptr) << c.text;
        EXPECT_NE(other->FamilyName().find(c.family), std::string::npos) << c.text << ": " << other->FamilyName();
        EXPECT_EQ(other->IsColor(), c.color) << c.text;
        // No character is left as the missing-glyph box.
        for (const ShapedGlyph& glyph : shaped.glyphs) {
            // Glyph 0 is the font's missing-glyph entry.
            EXPECT_NE(glyph.glyphId, 0u) << c.text;
            EXPECT_TRUE(std::isfinite(glyph.advance) && glyph.advance >= 0) << c.text;
        }
    }
}

TEST_F(TextShaperTest, EmojiRasteriseInColourOnAColourPage) {
    const ShapedText& shaped = shaper.Shape("\U0001F600", FontStyle::Normal);
    Font* emoji = shaped.paragraphs.at(0).runs.at(0).font;
    ASSERT_TRUE(emoji && emoji->IsColor());
    // About an em wide, as text around it expects.
    EXPECT_GT(shaped.glyphs.at(0).advance, 0.8f);
    EXPECT_LT(shaped.glyphs.at(0).advance, 1.6f);
    GlyphAtlas atlas;
    const GlyphEntry& entry = atlas.Glyph(*emoji, shaped.glyphs.at(0).glyphId, 24);
    // The page is used as an index next, so a negative one must stop the test here.
    ASSERT_GE(entry.page, 0);
    EXPECT_TRUE(entry.color);
    EXPECT_TRUE(atlas.Page(entry.page).color);
    // Scaled from the font's big strike to about the asked size.
    EXPECT_GT(entry.width, 16);
    EXPECT_LT(entry.width, 36);
    // Yellow: red and green well above blue somewhere in the middle row.
    const AtlasPage& page = atlas.Page(entry.page);
    // Pixels are four bytes each, stored row by row. For a page 512 wide and an entry at x 10, y
    // 20 with height 24, the middle row is 32 and the byte offset is (32 * 512 + 10) * 4 = 65576.
    const auto* middle =
        &page.pixels[(static_cast<std::size_t>(entry.y + entry.height / 2) * page.width + entry.x) * 4];
    bool yellow = false;
    for (int x = 0; x < entry.width; ++x) {
        const auto* p = middle + x * 4;
        // Bytes are red, green, blue, alpha. The alpha test skips transparent and soft edge
        // pixels, and one match in the row is enough.
        yellow = yellow || (p[3] > 200 && p[0] > 180 && p[1] > 120 && p[2] < 100);
    }
    EXPECT_TRUE(yellow);
}

}  // namespace
}  // namespace engine::gfx
