#pragma once

#include "engine/gfx/text/TextSettings.h"
#include "engine/gfx/text/TextShaper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::gfx {

class FontLibrary;
class GlyphAtlas;

// One glyph to draw: a rect in box-local pixels (origin at the box's top-left, y down)
// textured with the rect (u0, v0)-(u1, v1) of atlas page `page`, whose bytes are coverage.
// The rect is on whole pixels and as large as the glyph's bitmap, so drawn at a whole-pixel
// box origin it samples the atlas texel for texel. A glyph run is drawn with
// DrawList::AddGlyph({boxX + x, boxY + y, width, height}, {u0, v0, u1 - u0, v1 - v0}, colour,
// texture of that page).
struct GlyphQuad {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float u0 = 0;
    float v0 = 0;
    float u1 = 0;
    float v1 = 0;
    int page = 0;
    // A colour glyph (emoji) on an RGBA page: drawn as an image with only the text's alpha.
    bool color = false;
    std::uint32_t glyphId = 0;
    // Start of the glyph's cluster in the laid-out UTF-8 text.
    std::uint32_t byteOffset = 0;
    int line = 0;
};

struct TextMeasurement {
    float fontSize = 0;
    // The widest line and the height of all lines, in pixels. Spaces at the end of a line
    // are not counted.
    float width = 0;
    float height = 0;
    int lineCount = 0;
    bool fits = false;
    // Lines or characters were left out (maxLines, Ellipsis in a box too small, or a text longer
    // than TextLayout lays out).
    bool truncated = false;
};

struct TextLayoutResult : TextMeasurement {
    std::vector<GlyphQuad> quads;
};

// Lays out labels: wraps lines where Unicode line breaking allows (inside a word, between
// graphemes, only when the word alone is wider than the box), limits them to maxLines and, with
// Ellipsis, to the box with "…" where text is cut, orders each line's runs by their bidi levels,
// aligns lines in the box and picks the best-fit size when asked. Shaping is cached in the shaper, and only
// Layout() rasterises glyphs, so measuring many candidate sizes is cheap. Main thread only.
class TextLayout {
public:
    TextLayout(FontLibrary& fonts, GlyphAtlas& atlas, std::size_t shapeCacheCapacity = TextShaper::DefaultCapacity);

    // Both throw std::invalid_argument for a font size (or, with autoSize, a size range)
    // or line spacing that is not a finite positive number.
    TextLayoutResult Layout(std::string_view text, const TextSettings& settings);
    TextMeasurement Measure(std::string_view text, const TextSettings& settings);

    TextShaper& Shaper() { return _shaper; }

    // At most this many bytes of one text are shaped and laid out; a longer text is cut there,
    // ending in "…", and sooner when its box shows fewer lines (maxLines, or Ellipsis in a box
    // of finite height): then only about what those lines can hold, counting a cluster at least
    // MinClusterAdvance ems wide and at most MaxClusterBytes long.
    static constexpr std::size_t MaxLaidOutBytes = 64 * 1024;
    static constexpr double MinClusterAdvance = 0.1;
    static constexpr double MaxClusterBytes = 16;

private:
    struct Line {
        std::uint32_t paragraph;
        std::uint32_t clusterStart;
        // Past the last cluster drawn: spaces hanging at the end are left out.
        std::uint32_t clusterEnd;
        float width;
        // The line ends in an ellipsis, drawn after its last cluster in reading order.
        bool ellipsis = false;
    };

    TextMeasurement MeasureShaped(const ShapedText& shaped, const TextSettings& settings);
    TextMeasurement MeasureAt(const ShapedText& shaped, const TextSettings& settings, float size);
    // The bytes of a text its box can show (ShownBytesBound), shaped.
    const ShapedText& ShapeShown(std::string_view text, const TextSettings& settings);
    std::size_t ShownBytesBound(const TextSettings& settings) const;
    // Breaks the paragraphs into at most maxLines lines of at most maxWidth ems.
    void BreakLines(const ShapedText& shaped, float maxWidth, std::size_t maxLines);
    // Drops the lines past `keep` and cuts lines wider than `maxWidth` (ems) to end in "…".
    // True when anything was left out.
    bool Truncate(const ShapedText& shaped, const TextSettings& settings, std::size_t keep, float maxWidth);
    // The ellipsis glyph of the style's face and its advance in ems.
    std::pair<std::uint32_t, float> Ellipsis(FontStyle style) const;

    FontLibrary& _fonts;
    GlyphAtlas& _atlas;
    TextShaper _shaper;
    std::vector<Line> _lines;
    // The start of a text too long to lay out whole, as shaped.
    std::string _cut;
    // The text last shaped was cut.
    bool _shapedCut = false;
};

}  // namespace engine::gfx
