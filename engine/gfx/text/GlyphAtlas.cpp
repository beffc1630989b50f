/*
 * Packs rasterised glyphs into pages of pixels and remembers where each one lies. Glyph returns a
 * cached entry, or rasterises the glyph, finds room with Place, adds a page when none has any,
 * copies the pixels and records the texture coordinates. Coverage and colour glyphs go to separate
 * pages. Each page keeps a band of changed rows until MarkUploaded empties it, and a generation
 * number that rises when its pixels change. _pages and _space run in parallel and must grow and
 * shrink together.
 */
#include "engine/gfx/text/GlyphAtlas.h"

#include "engine/gfx/text/Font.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace engine::gfx {

GlyphAtlas::GlyphAtlas(int pageSize) : _pageSize(pageSize) {
    if (pageSize < 16 || pageSize > 8192)
        throw std::invalid_argument("glyph atlas page size must be between 16 and 8192, not " +
                                    std::to_string(pageSize));
}

std::size_t GlyphAtlas::KeyHash::operator()(const Key& key) const {
    std::uint64_t h = (static_cast<std::uint64_t>(key.fontId) << 32) ^ key.glyphId;
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.size64)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
}

GlyphAtlas::Key GlyphAtlas::MakeKey(const Font& font, std::uint32_t glyphId, float pixelSize) {
    if (!(pixelSize > 0) || !std::isfinite(pixelSize))
        throw std::invalid_argument("glyph pixel size must be a positive number");
    // Sizes are kept in 1/64 pixel, so 12.295 and 12.3 both give 787 and share one bitmap.
    return Key{font.Id(), glyphId, static_cast<std::int32_t>(std::lround(pixelSize * 64.0f))};
}

const GlyphEntry* GlyphAtlas::Find(const Font& font, std::uint32_t glyphId, float pixelSize) const {
    const auto found = _glyphs.find(MakeKey(font, glyphId, pixelSize));
    return found == _glyphs.end() ? nullptr : &found->second;
}

const GlyphEntry& GlyphAtlas::Glyph(Font& font, std::uint32_t glyphId, float pixelSize) {
    const Key key = MakeKey(font, glyphId, pixelSize);
    if (const auto found = _glyphs.find(key); found != _glyphs.end()) return found->second;

    // Rasterise at the size the key was rounded to, so equal keys always mean equal bitmaps.
    const GlyphBitmap bitmap = font.RasterizeGlyph(glyphId, static_cast<float>(key.size64) / 64.0f);
    GlyphEntry entry;
    entry.bearingX = bitmap.bearingX;
    entry.bearingY = bitmap.bearingY;
    // A glyph without pixels takes no room but is still cached below, so it is not rasterised
    // again.
    if (bitmap.width > 0 && bitmap.height > 0) {
        int x = 0;
        int y = 0;
        int page = -1;
        for (int candidate = 0; candidate < PageCount(); ++candidate) {
            if (_pages[candidate].color == bitmap.color && Place(candidate, bitmap.width, bitmap.height, x, y)) {
                page = candidate;
                break;
            }
        }
        if (page < 0) {
            // Place needs Padding on both sides. A glyph that outgrows the usual page gets a
            // square one with a power of two as its side: 602 needed on 512-pixel pages gives
            // 1024.
            const int needed = std::max(bitmap.width, bitmap.height) + 2 * Padding;
            const int side =
                needed <= _pageSize ? _pageSize : static_cast<int>(std::bit_ceil(static_cast<unsigned>(needed)));
            page = AddPage(side, side, bitmap.color);
            if (!Place(page, bitmap.width, bitmap.height, x, y))
                throw std::logic_error("glyph does not fit an empty atlas page");
        }

        AtlasPage& target = _pages[page];
        const int channels = bitmap.color ? 4 : 1;
        const auto rowBytes = static_cast<std::size_t>(bitmap.width) * channels;
        for (int row = 0; row < bitmap.height; ++row) {
            const auto* source = bitmap.pixels.data() + static_cast<std::size_t>(row) * rowBytes;
            std::copy(source, source + rowBytes,
                      target.pixels.begin() + (static_cast<std::ptrdiff_t>(y + row) * target.width + x) * channels);
        }
        target.generation = ++_generation;
        // An empty band is replaced, not merged, or its 0 would stretch the band up to row 0.
        // Otherwise the two are joined: 10..20 and a 12-row glyph at 40 give 10..52.
        if (target.dirtyBottom <= target.dirtyTop) {
            target.dirtyTop = y;
            target.dirtyBottom = y + bitmap.height;
        } else {
            target.dirtyTop = std::min(target.dirtyTop, y);
            target.dirtyBottom = std::max(target.dirtyBottom, y + bitmap.height);
        }

        entry.page = page;
        entry.color = bitmap.color;
        entry.x = x;
        entry.y = y;
        entry.width = bitmap.width;
        entry.height = bitmap.height;
        // Divided by this page's own size, as an oversized page differs from _pageSize.
        entry.u0 = static_cast<float>(x) / static_cast<float>(target.width);
        entry.v0 = static_cast<float>(y) / static_cast<float>(target.height);
        entry.u1 = static_cast<float>(x + bitmap.width) / static_cast<float>(target.width);
        entry.v1 = static_cast<float>(y + bitmap.height) / static_cast<float>(target.height);
    }
    return _glyphs.emplace(key, entry).first->second;
}

bool GlyphAtlas::Place(int page, int width, int height, int& x, int& y) {
    const AtlasPage& target = _pages[page];
    PageSpace& space = _space[page];
    // The slot carries the gap to the right and below; the gap at the page's left and top edges
    // comes from starting at Padding.
    const int slotWidth = width + Padding;
    const int slotHeight = height + Padding;

    // Best fit among the open shelves: the lowest one tall enough, so small glyphs do not
    // waste the height of a tall shelf when a snug one exists.
    Shelf* best = nullptr;
    for (Shelf& shelf : space.shelves) {
        if (shelf.height >= slotHeight && shelf.nextX + slotWidth <= target.width &&
            (!best || shelf.height < best->height))
            best = &shelf;
    }
    // A shelf much taller than the glyph is only worth it when no new shelf fits.
    const bool roomForShelf = space.nextShelfY + slotHeight <= target.height && Padding + slotWidth <= target.width;
    // For a slot 10 high, a shelf up to 15 is used and one of 16 is passed over in favour of a new
    // shelf.
    if (best && roomForShelf && best->height > slotHeight + slotHeight / 2) best = nullptr;
    if (!best) {
        // Nothing has been changed yet, so Glyph can go on to the next page.
        if (!roomForShelf) return false;
        space.shelves.push_back(Shelf{space.nextShelfY, slotHeight, Padding});
        space.nextShelfY += slotHeight;
        best = &space.shelves.back();
    }
    x = best->nextX;
    y = best->y;
    best->nextX += slotWidth;
    return true;
}

int GlyphAtlas::AddPage(int width, int height, bool color) {
    AtlasPage page;
    page.width = width;
    page.height = height;
    page.color = color;
    page.pixels.assign(static_cast<std::size_t>(width) * height * (color ? 4 : 1), 0);
    page.generation = ++_generation;
    page.dirtyTop = 0;
    // The whole page starts dirty, so the zeroed gaps around glyphs count as changed too.
    page.dirtyBottom = height;
    _pages.push_back(std::move(page));
    _space.push_back(PageSpace{{}, Padding});
    return PageCount() - 1;
}

const AtlasPage& GlyphAtlas::Page(int index) const {
    if (index < 0 || index >= PageCount())
        throw std::out_of_range("glyph atlas has no page " + std::to_string(index) + " (it has " +
                                std::to_string(PageCount()) + ")");
    return _pages[index];
}

// Call it right after uploading: a glyph added between the upload and this call would lose its
// dirty rows.
void GlyphAtlas::MarkUploaded(int page) {
    if (page < 0 || page >= PageCount())
        throw std::out_of_range("glyph atlas has no page " + std::to_string(page) + " (it has " +
                                std::to_string(PageCount()) + ")");
    _pages[page].dirtyTop = 0;
    _pages[page].dirtyBottom = 0;
}

void GlyphAtlas::Clear() {
    _pages.clear();
    _space.clear();
    _glyphs.clear();
    // The counter is raised, not reset, so pages made later do not repeat a generation handed out
    // before. References returned by Glyph end with this call.
    ++_generation;
}

}  // namespace engine::gfx
