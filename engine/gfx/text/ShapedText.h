#pragma once

#include <cstdint>
#include <vector>

namespace engine::gfx {

class Font;

// Shaping output in ems of the font (multiply by the pixel size), y up.
struct ShapedGlyph {
    std::uint32_t glyphId = 0;
    float advance = 0;
    float offsetX = 0;
    float offsetY = 0;
};

// The smallest unit a line can be cut at: one or more characters HarfBuzz shaped into one
// or more glyphs (a base with its marks, a ligature such as lam-alef).
struct ShapedCluster {
    // Where the cluster's first character starts in the caller's UTF-8 text.
    std::uint32_t byteOffset = 0;
    std::uint32_t characterCount = 0;
    // The cluster's glyphs in ShapedText::glyphs, in visual (left to right) order.
    std::uint32_t glyphStart = 0;
    std::uint32_t glyphCount = 0;
    // Index into the paragraph's runs.
    std::uint32_t run = 0;
    float advance = 0;
    // A breaking space: it hangs past the end of a line and is neither measured nor drawn there.
    bool whitespace = false;
    // A line may end after this cluster without cutting a word (Unicode line breaking, UAX #14).
    bool breakAfter = false;
    // The cluster ends a grapheme (a user-perceived character, UAX #29): a word too long for
    // its line is cut only after such a cluster.
    bool graphemeEnd = true;
};

// Characters of one bidi embedding level and one script, shaped together.
struct ShapedRun {
    std::uint32_t clusterStart = 0;
    std::uint32_t clusterEnd = 0;
    // Odd levels read right to left.
    std::uint8_t level = 0;
    // The ISO 15924 tag HarfBuzz was given, such as 'Arab'.
    std::uint32_t script = 0;
    // The face the run was shaped with: the style's own, or a fallback for characters it lacks.
    // Glyph ids are this face's.
    Font* font = nullptr;
};

// Text between hard line breaks, with its clusters in logical (reading) order.
struct ShapedParagraph {
    std::vector<ShapedRun> runs;
    std::vector<ShapedCluster> clusters;
    bool rightToLeft = false;
};

// Empty text has no paragraphs; every hard line break adds one.
struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    std::vector<ShapedParagraph> paragraphs;
};

}  // namespace engine::gfx
