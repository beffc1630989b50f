#pragma once

#include "engine/gfx/text/FontStyle.h"

#include <cstdint>

namespace engine::gfx {

// Start and End follow each paragraph's reading direction: Start is the left edge for
// left-to-right text and the right edge for right-to-left text.
enum class HorizontalAlignment : std::uint8_t {
    Start,
    Left,
    Center,
    Right,
    End,
};

enum class VerticalAlignment : std::uint8_t {
    Top,
    Middle,
    Bottom,
};

enum class TextWrapping : std::uint8_t {
    NoWrap,
    Wrap,
};

// What happens to text that does not fit its box. Overflow draws it past the box; Ellipsis
// keeps the lines that fit the box's height (and maxLines), and ends the last kept line, or
// any line wider than the box, with "…" where the text is cut.
enum class TextOverflow : std::uint8_t {
    Overflow,
    Ellipsis,
};

// Auto takes each paragraph's direction from its first strong character (left to right
// when it has none), as the Unicode bidi algorithm does.
enum class TextDirection : std::uint8_t {
    Auto,
    LeftToRight,
    RightToLeft,
};

inline constexpr int TextDirectionCount = 3;

struct TextSettings {
    FontStyle style = FontStyle::Normal;
    // Pixels an em. Ignored when autoSize is on.
    float fontSize = 16;
    // The box the text is laid out in, in pixels. Negative sizes count as zero; an infinite
    // width never wraps.
    float boxWidth = 0;
    float boxHeight = 0;
    HorizontalAlignment horizontal = HorizontalAlignment::Start;
    VerticalAlignment vertical = VerticalAlignment::Top;
    TextWrapping wrapping = TextWrapping::Wrap;
    // A multiple of the font's own line height.
    float lineSpacing = 1;
    TextDirection direction = TextDirection::Auto;
    TextOverflow overflow = TextOverflow::Overflow;
    // At most this many lines are laid out (0: no limit); with Ellipsis the last one ends in "…"
    // when text is left out. Auto-size counts text needing more lines as not fitting.
    int maxLines = 0;
    // Best fit: the largest whole-pixel size from minSize to maxSize (both rounded to whole
    // pixels) at which the text fits the box, or minSize when none fits or minSize >= maxSize.
    bool autoSize = false;
    float minSize = 10;
    float maxSize = 40;
};

}  // namespace engine::gfx
