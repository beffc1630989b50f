#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace engine::gfx {

class Font;

// One atlas bitmap, rows top to bottom: single-channel coverage, one byte a pixel, or for
// colour glyphs (emoji) straight-alpha RGBA, four bytes a pixel.
// The generation changes whenever its pixels change and is never reused, not even after
// GlyphAtlas::Clear(); a renderer keeps the generation it last uploaded for each page index
// and uploads again when they differ.
struct AtlasPage {
    int width = 0;
    int height = 0;
    bool color = false;
    std::vector<std::uint8_t> pixels;
    std::uint64_t generation = 0;
    // Rows [dirtyTop, dirtyBottom) written since GlyphAtlas::MarkUploaded(), so the one uploader
    // can copy just those; the whole page is dirty when it is new.
    int dirtyTop = 0;
    int dirtyBottom = 0;
};

// Where a rasterised glyph sits. Pages never move or resize their contents, so a rect and
// its UVs stay valid until Clear().
struct GlyphEntry {
    // -1 for a glyph with no pixels (a space): nothing to draw.
    int page = -1;
    // On a colour page: drawn as an image, not tinted by the text's colour.
    bool color = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // UVs with v = 0 at the page's first row.
    float u0 = 0;
    float v0 = 0;
    float u1 = 0;
    float v1 = 0;
    // From the pen position on the baseline to the bitmap's top-left, y up.
    int bearingX = 0;
    int bearingY = 0;
};

// Rasterises glyphs on first use and packs them on shelves in fixed-size pages. It grows by
// adding pages, never by resizing one, so UVs handed out earlier in a frame stay right. A glyph
// too big for a page gets a page of its own. Main thread only.
class GlyphAtlas {
public:
    static constexpr int DefaultPageSize = 1024;
    // Empty pixels around every glyph, so linear filtering never samples a neighbour.
    static constexpr int Padding = 1;

    explicit GlyphAtlas(int pageSize = DefaultPageSize);

    // Throws std::invalid_argument for a pixel size that is not positive.
    const GlyphEntry& Glyph(Font& font, std::uint32_t glyphId, float pixelSize);
    const GlyphEntry* Find(const Font& font, std::uint32_t glyphId, float pixelSize) const;

    int PageSize() const { return _pageSize; }
    int PageCount() const { return static_cast<int>(_pages.size()); }
    const AtlasPage& Page(int index) const;
    std::size_t GlyphCount() const { return _glyphs.size(); }
    // Changes whenever any page is added or written.
    std::uint64_t Generation() const { return _generation; }

    // Empties the page's dirty rows once the uploader has copied them.
    void MarkUploaded(int page);

    // Drops every glyph and page. Glyph quads laid out before this are no longer valid.
    void Clear();

private:
    struct Key {
        std::uint32_t fontId;
        std::uint32_t glyphId;
        std::int32_t size64;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Shelf {
        int y;
        int height;
        int nextX;
    };
    struct PageSpace {
        std::vector<Shelf> shelves;
        int nextShelfY;
    };

    static Key MakeKey(const Font& font, std::uint32_t glyphId, float pixelSize);
    bool Place(int page, int width, int height, int& x, int& y);
    int AddPage(int width, int height, bool color);

    int _pageSize;
    std::vector<AtlasPage> _pages;
    std::vector<PageSpace> _space;
    std::unordered_map<Key, GlyphEntry, KeyHash> _glyphs;
    std::uint64_t _generation = 0;
};

}  // namespace engine::gfx
