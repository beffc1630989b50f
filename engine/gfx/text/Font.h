#pragma once

#include "engine/gfx/text/FontStyle.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct hb_font_t;

namespace engine::gfx {

// A glyph's bitmap at one pixel size, rows top to bottom: coverage, one byte a pixel, or for
// a colour font (emoji) straight-alpha RGBA, four bytes a pixel. The bearing is the offset from the pen position on the baseline to the bitmap's
// top-left corner, with y pointing up (FreeType's convention).
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int bearingX = 0;
    int bearingY = 0;
    bool color = false;
    std::vector<std::uint8_t> pixels;
};

// One font face, loaded from a file (`faceIndex` picks one face of a collection). Colour
// bitmap fonts (emoji) are scaled from their nearest strike. Metrics are in ems (multiply by the pixel size)
// because shaping is done once in font units and scaled to every size.
// Main thread only: the face keeps the pixel size of the last rasterisation.
class Font {
public:
    static std::unique_ptr<Font> Load(const std::filesystem::path& path, FontStyle style, int faceIndex = 0);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Unique among the fonts of this process, so caches can key on it safely.
    std::uint32_t Id() const { return _id; }
    FontStyle Style() const { return _style; }
    const std::filesystem::path& Path() const { return _path; }
    const std::string& FamilyName() const { return _familyName; }

    float Ascender() const { return _ascender; }
    // Positive distance below the baseline.
    float Descender() const { return _descender; }
    // Baseline to baseline distance at line spacing 1.
    float LineHeight() const { return _lineHeight; }

    std::uint32_t GlyphIndex(char32_t codePoint) const;
    bool HasGlyph(char32_t codePoint) const { return GlyphIndex(codePoint) != 0; }
    // The glyph's horizontal advance in ems.
    float GlyphAdvance(std::uint32_t glyphId) const;
    // Glyphs come as colour bitmaps (GlyphBitmap::color).
    bool IsColor() const { return _color; }
    GlyphBitmap RasterizeGlyph(std::uint32_t glyphId, float pixelSize);

    // HarfBuzz font at a scale of one unit an em unit of the face; see UnitsPerEm().
    hb_font_t* ShapingFont() const;
    int UnitsPerEm() const { return _unitsPerEm; }

private:
    struct Impl;
    GlyphBitmap RasterizeColorGlyph(std::uint32_t glyphId, float pixelSize);
    Font(std::unique_ptr<Impl> impl, std::filesystem::path path, FontStyle style, int unitsPerEm);

    std::unique_ptr<Impl> _impl;
    std::filesystem::path _path;
    std::string _familyName;
    FontStyle _style;
    std::uint32_t _id;
    int _unitsPerEm = 0;
    bool _color = false;
    float _ascender = 0;
    float _descender = 0;
    float _lineHeight = 0;
};

}  // namespace engine::gfx
