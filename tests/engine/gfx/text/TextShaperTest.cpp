#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/TextShaper.h"
#include "TestFonts.h"

#include <hb.h>

#include <gtest/gtest.h>

namespace engine::gfx {
namespace {

class TextShaperTest : public testing::Test {
protected:
    TextShaper shaper { TestFonts() };
    const Font& font = TestFonts().Get(FontStyle::Normal);

    static float Advance(const ShapedText& shaped)
    {
        float advance = 0;
        for (const ShapedGlyph& glyph : shaped.glyphs)
            advance += glyph.advance;
        return advance;
    }

    static std::vector<std::uint32_t> GlyphIds(const ShapedText& shaped)
    {
        std::vector<std::uint32_t> ids;
        for (const ShapedGlyph& glyph : shaped.glyphs)
            ids.push_back(glyph.glyphId);
        return ids;
    }
};

TEST_F(TextShaperTest, ArabicLettersTakeTheirJoiningForms)
{
    // Beh, yeh, teh: initial, medial and final forms, each unlike the letter on its own.
    const ShapedText& shaped = shaper.Shape("\u0628\u064A\u062A", FontStyle::Normal);
    ASSERT_EQ(shaped.paragraphs.size(), 1u);
    const ShapedParagraph& paragraph = shaped.paragraphs[0];
    EXPECT_TRUE(paragraph.rightToLeft);
    ASSERT_EQ(paragraph.clusters.size(), 3u);
    const char32_t letters[] = { U'\u0628', U'\u064A', U'\u062A' };
    for (int i = 0; i < 3; ++i) {
        const ShapedCluster& cluster = paragraph.clusters[i];
        EXPECT_EQ(cluster.byteOffset, static_cast<std::uint32_t>(2 * i));
        ASSERT_EQ(cluster.glyphCount, 1u);
        const std::uint32_t joined = shaped.glyphs[cluster.glyphStart].glyphId;
        EXPECT_NE(joined, font.GlyphIndex(letters[i])) << "letter " << i;
        const ShapedText& alone = shaper.Shape(std::string("\u0628\u064A\u062A").substr(2 * i, 2), FontStyle::Normal);
        EXPECT_NE(joined, alone.glyphs.at(0).glyphId) << "letter " << i;
    }
    EXPECT_EQ(paragraph.runs.at(0).script, static_cast<std::uint32_t>(HB_SCRIPT_ARABIC));
}

TEST_F(TextShaperTest, LamAlefBecomesOneLigature)
{
    // Salam: seen, lam, alef, meem. Lam and alef share one glyph.
    const ShapedText& shaped = shaper.Shape("\u0633\u0644\u0627\u0645", FontStyle::Normal);
    EXPECT_EQ(shaped.glyphs.size(), 3u);
    const auto& clusters = shaped.paragraphs.at(0).clusters;
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[1].characterCount, 2u);
    EXPECT_EQ(clusters[1].byteOffset, 2u);
    EXPECT_EQ(clusters[2].byteOffset, 6u);
}

TEST_F(TextShaperTest, MixedParagraphSplitsIntoRunsByDirectionAndScript)
{
    const ShapedText& shaped = shaper.Shape("abc \u05D0\u05D1\u05D2 def", FontStyle::Normal);
    const ShapedParagraph& paragraph = shaped.paragraphs.at(0);
    EXPECT_FALSE(paragraph.rightToLeft);
    ASSERT_EQ(paragraph.runs.size(), 3u);
    EXPECT_EQ(paragraph.runs[0].level, 0);
    EXPECT_EQ(paragraph.runs[1].level, 1);
    EXPECT_EQ(paragraph.runs[1].script, static_cast<std::uint32_t>(HB_SCRIPT_HEBREW));
    EXPECT_EQ(paragraph.runs[2].level, 0);
    // Clusters stay in reading order across runs.
    for (std::size_t i = 1; i < paragraph.clusters.size(); ++i)
        EXPECT_LT(paragraph.clusters[i - 1].byteOffset, paragraph.clusters[i].byteOffset);
}

TEST_F(TextShaperTest, ForcedDirectionOverridesTheFirstStrongCharacter)
{
    EXPECT_TRUE(shaper.Shape("abc", FontStyle::Normal, TextDirection::RightToLeft).paragraphs.at(0).rightToLeft);
    EXPECT_FALSE(shaper.Shape("\u05D0", FontStyle::Normal, TextDirection::LeftToRight).paragraphs.at(0).rightToLeft);
    // Digits alone carry no strong direction.
    EXPECT_FALSE(shaper.Shape("123", FontStyle::Normal).paragraphs.at(0).rightToLeft);
}

TEST_F(TextShaperTest, HardBreaksSplitParagraphs)
{
    EXPECT_TRUE(shaper.Shape("", FontStyle::Normal).paragraphs.empty());
    const ShapedText& shaped = shaper.Shape("a\r\nb\n\n\xD7\x90\n", FontStyle::Normal);
    ASSERT_EQ(shaped.paragraphs.size(), 5u);
    EXPECT_EQ(shaped.paragraphs[0].clusters.size(), 1u);
    EXPECT_EQ(shaped.paragraphs[1].clusters.at(0).byteOffset, 3u);
    EXPECT_TRUE(shaped.paragraphs[2].clusters.empty());
    EXPECT_TRUE(shaped.paragraphs[3].rightToLeft);
    EXPECT_TRUE(shaped.paragraphs[4].clusters.empty());
}

TEST_F(TextShaperTest, TabsAndControlsShapeAsSpaces)
{
    const std::uint32_t space = font.GlyphIndex(U' ');
    EXPECT_EQ(GlyphIds(shaper.Shape("a\tb\x01", FontStyle::Normal))[1], space);
    EXPECT_EQ(GlyphIds(shaper.Shape("a\tb\x01", FontStyle::Normal))[3], space);
}

TEST_F(TextShaperTest, BoldAndNormalAreCachedApartAndEvictionKeepsResultsRight)
{
    TextShaper small(TestFonts(), 1);
    const float normal = Advance(small.Shape("Hello", FontStyle::Normal));
    const float bold = Advance(small.Shape("Hello", FontStyle::Bold));
    EXPECT_GT(bold, normal);
    EXPECT_FLOAT_EQ(Advance(small.Shape("Hello", FontStyle::Normal)), normal);
    EXPECT_EQ(small.CachedCount(), 1u);
}

}
}
