/*
 * Checks that the glyph atlas packs rasterised glyphs into pages without overlap or later
 * movement, and that its generation counters and dirty rows tell a renderer exactly when and what
 * to upload. Glyphs go in through Glyph(), which rasterises on first use and returns the stored
 * entry afterwards, while Find() only looks. The tests compare page contents with a fresh
 * rasterisation from the same font. Each test has its own atlas but shares the fonts.
 */
#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/GlyphAtlas.h"
#include "TestFonts.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace engine::gfx {
namespace {

Font& NormalFont() { return TestFonts().Get(FontStyle::Normal); }

// Copies a glyph's pixels back out of its page.
std::vector<std::uint8_t> PixelsOf(const GlyphAtlas& atlas, const GlyphEntry& entry) {
    const AtlasPage& page = atlas.Page(entry.page);
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < entry.height; ++row) {
        // Pages are stored row by row at one byte a pixel, so each glyph row is one page width
        // further on, not one glyph width.
        const auto* start = page.pixels.data() + static_cast<std::size_t>(entry.y + row) * page.width + entry.x;
        pixels.insert(pixels.end(), start, start + entry.width);
    }
    return pixels;
}

// Counts glyphs as overlapping when the gap between them is less than Padding. With a at x 0 and
// 10 wide, b at 10 + p passes and b at 9 + p doesn't, if their rows meet.
bool Overlap(const GlyphEntry& a, const GlyphEntry& b) {
    const int p = GlyphAtlas::Padding;
    return a.page == b.page && a.x < b.x + b.width + p && b.x < a.x + a.width + p && a.y < b.y + b.height + p &&
           b.y < a.y + a.height + p;
}

TEST(GlyphAtlasTest, GrowsByPagesWithoutMovingOrOverlappingGlyphs) {
    // Pages this small cannot hold all 52 letters at size 20, which forces the atlas to add pages.
    GlyphAtlas atlas(64);
    Font& font = NormalFont();
    std::vector<GlyphEntry> entries;
    std::vector<std::vector<std::uint8_t>> expected;
    const std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (char32_t c : letters) {
        const std::uint32_t id = font.GlyphIndex(c);
        // The entry is copied, so it keeps the position given at insertion and would expose a
        // glyph that moved later.
        entries.push_back(atlas.Glyph(font, id, 20));
        expected.push_back(font.RasterizeGlyph(id, 20).pixels);
    }

    ASSERT_GT(atlas.PageCount(), 1);
    EXPECT_EQ(atlas.GlyphCount(), letters.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GlyphEntry& entry = entries[i];
        ASSERT_GE(entry.page, 0);
        const AtlasPage& page = atlas.Page(entry.page);
        EXPECT_EQ(page.width, 64);
        EXPECT_GE(entry.x, GlyphAtlas::Padding);
        EXPECT_GE(entry.y, GlyphAtlas::Padding);
        EXPECT_LE(entry.x + entry.width + GlyphAtlas::Padding, page.width);
        EXPECT_LE(entry.y + entry.height + GlyphAtlas::Padding, page.height);
        // Texture coordinates are the pixel position divided by the page size, here 64.
        EXPECT_FLOAT_EQ(entry.u0, entry.x / 64.0f);
        EXPECT_FLOAT_EQ(entry.v1, (entry.y + entry.height) / 64.0f);
        // Read back after every later glyph went in: earlier glyphs were never overwritten.
        EXPECT_EQ(PixelsOf(atlas, entry), expected[i]) << "glyph " << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(Overlap(entry, entries[j])) << i << " overlaps " << j;
    }
}

TEST(GlyphAtlasTest, GenerationChangesOnlyWhenPixelsDo) {
    GlyphAtlas atlas(128);
    Font& font = NormalFont();
    const std::uint32_t a = font.GlyphIndex(U'a');
    atlas.Glyph(font, a, 16);
    // Both counters are noted: the atlas one tells that something changed, the page one tells
    // which page.
    const std::uint64_t afterFirst = atlas.Generation();
    const std::uint64_t pageAfterFirst = atlas.Page(0).generation;

    atlas.Glyph(font, a, 16);
    EXPECT_EQ(atlas.Generation(), afterFirst);

    // A space has no pixels, so nothing needs uploading.
    const GlyphEntry& space = atlas.Glyph(font, font.GlyphIndex(U' '), 16);
    EXPECT_EQ(space.page, -1);
    EXPECT_EQ(atlas.Generation(), afterFirst);

    // A new page is dirty all over; after an upload only the rows of new glyphs are.
    EXPECT_EQ(atlas.Page(0).dirtyBottom - atlas.Page(0).dirtyTop, 128);
    atlas.MarkUploaded(0);
    // Size is part of a glyph's key, so the same letter at 32 is a new entry with pixels of its
    // own.
    const GlyphEntry& larger = atlas.Glyph(font, a, 32);
    EXPECT_GT(larger.height, atlas.Find(font, a, 16)->height);
    EXPECT_GT(atlas.Page(0).generation, pageAfterFirst);
    EXPECT_EQ(atlas.Page(0).dirtyTop, larger.y);
    EXPECT_EQ(atlas.Page(0).dirtyBottom, larger.y + larger.height);

    // A renderer that uploaded page 0 before Clear() must not mistake the new page 0 for it.
    const std::uint64_t beforeClear = atlas.Page(0).generation;
    atlas.Clear();
    EXPECT_EQ(atlas.PageCount(), 0);
    EXPECT_EQ(atlas.Find(font, a, 16), nullptr);
    // The page generation must keep rising across Clear(). If it started over, page 0 could reach
    // an old value again and the renderer would keep its stale copy.
    atlas.Glyph(font, a, 16);
    EXPECT_GT(atlas.Page(0).generation, beforeClear);
}

TEST(GlyphAtlasTest, GlyphLargerThanAPageGetsAPageOfItsOwn) {
    // The page size is only a default: a glyph drawn at 100 cannot fit into 16 pixels and needs a
    // larger page.
    GlyphAtlas atlas(16);
    Font& font = NormalFont();
    const GlyphEntry& big = atlas.Glyph(font, font.GlyphIndex(U'W'), 100);
    ASSERT_GE(big.page, 0);
    const AtlasPage& page = atlas.Page(big.page);
    EXPECT_GE(page.width, big.width + 2 * GlyphAtlas::Padding);
    EXPECT_GE(page.height, big.height + 2 * GlyphAtlas::Padding);
    EXPECT_EQ(PixelsOf(atlas, big), font.RasterizeGlyph(font.GlyphIndex(U'W'), 100).pixels);
}

TEST(GlyphAtlasTest, RejectsBadSizes) {
    EXPECT_THROW(GlyphAtlas(4), std::invalid_argument);
    GlyphAtlas atlas;
    Font& font = NormalFont();
    EXPECT_THROW(atlas.Glyph(font, font.GlyphIndex(U'a'), 0), std::invalid_argument);
    // The refused Glyph() call above added no page, so even index 0 is out of range.
    EXPECT_THROW(atlas.Page(0), std::out_of_range);
}

}  // namespace
}  // namespace engine::gfx
