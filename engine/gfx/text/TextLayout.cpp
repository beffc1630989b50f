/*
 * Turns a text and its settings into positioned glyph quads, or only into a size. The text is cut
 * to roughly what its box can show and shaped once in ems; that shaping is then broken into lines,
 * measured and truncated at each font size tried. These steps share _lines, which holds only the
 * latest attempt, so Layout measures again at the chosen size before it places glyphs. The shaped
 * text is a reference that the shaper's next Shape call may invalidate, so nothing else may be
 * shaped while it is in use.
 */
#include "engine/gfx/text/TextLayout.h"

#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/FontLibrary.h"
#include "engine/gfx/text/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace engine::gfx {

namespace {

// Sums of float advances land a hair past a width they exactly fill.
constexpr float FitTolerance = 0.01f;

void RequirePositive(float value, const char* what) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too; infinity needs the second test.
    if (!(value > 0) || !std::isfinite(value))
        throw std::invalid_argument(std::string(what) + " must be a finite positive number, not " +
                                    std::to_string(value));
}

// Negative extents become 0 and infinity passes through as "unbounded". NaN has to be caught
// first, since std::max(NaN, 0) would return the NaN.
float BoxExtent(float value, const char* what) {
    if (std::isnan(value)) throw std::invalid_argument(std::string(what) + " must be a number");
    return std::max(value, 0.0f);
}

// A half-open range of clusters, from up to but not including to, within one line and at one bidi
// level.
struct VisualSegment {
    std::uint8_t level;
    std::uint32_t from;
    std::uint32_t to;
};

// Unicode bidi rule L2: from the highest level down to the lowest odd one, reverse every
// maximal sequence of segments at that level or above.
void ReorderSegments(std::vector<VisualSegment>& segments) {
    std::uint8_t highest = 0;
    // Keeps this maximum when no level is odd, so purely left-to-right lines skip the loop below.
    std::uint8_t lowestOdd = std::numeric_limits<std::uint8_t>::max();
    for (const auto& segment : segments) {
        highest = std::max(highest, segment.level);
        if (segment.level & 1) lowestOdd = std::min(lowestOdd, segment.level);
    }
    // Levels 0, 1, 2, 1 for segments A B C D: the pass at 2 reverses C alone, the pass at 1
    // reverses B C D, giving A D C B. Only whole segments move here; Layout walks the clusters
    // inside an odd-level segment backwards.
    for (int level = highest; level >= lowestOdd && level >= 1; --level) {
        std::size_t i = 0;
        while (i < segments.size()) {
            if (segments[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < segments.size() && segments[j].level >= level) ++j;
            std::reverse(segments.begin() + static_cast<std::ptrdiff_t>(i),
                         segments.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
}

}  // namespace

TextLayout::TextLayout(FontLibrary& fonts, GlyphAtlas& atlas, std::size_t shapeCacheCapacity)
    : _fonts(fonts), _atlas(atlas), _shaper(fonts, shapeCacheCapacity) {}

TextMeasurement TextLayout::Measure(std::string_view text, const TextSettings& settings) {
    TextMeasurement measurement = MeasureShaped(ShapeShown(text, settings), settings);
    // A text shortened before shaping may fit its box perfectly, so the measurement alone would
    // not tell that something was left out.
    measurement.truncated |= _shapedCut;
    return measurement;
}

// Estimates how many bytes are worth shaping. It runs before MeasureShaped validates the settings,
// so sizes that are zero, NaN or infinite must pass through here without throwing; they fall back
// to the general limit.
std::size_t TextLayout::ShownBytesBound(const TextSettings& settings) const {
    // Auto-size may end at its smallest size, where the box holds the most text, so the bound is
    // taken there.
    const float size = settings.autoSize ? std::max(1.0f, std::round(settings.minSize)) : settings.fontSize;
    if (settings.wrapping != TextWrapping::Wrap || !std::isfinite(settings.boxWidth) || !(size > 0) ||
        !std::isfinite(size))
        return MaxLaidOutBytes;
    double lines = settings.maxLines > 0 ? settings.maxLines : std::numeric_limits<double>::infinity();
    const Font& font = _fonts.Get(settings.style);
    const double lineAdvance = font.LineHeight() * settings.lineSpacing;
    if (settings.overflow == TextOverflow::Ellipsis && std::isfinite(settings.boxHeight) && lineAdvance > 0) {
        // What is left of the box height, in ems, after one line's ascender and descender. Each
        // further line costs one lineAdvance, and the first counts even when it is too tall. A 64
        // px box at size 16 is 4 ems; with ascender 0.9, descender 0.3 and advance 1.2, 2.8 is
        // spare, which gives 2 + 1 = 3 lines.
        const double spare = std::max(settings.boxHeight, 0.0f) / size - font.Ascender() - font.Descender();
        lines = std::min(lines, std::max(0.0, std::floor(spare / lineAdvance)) + 1);
    }
    if (!std::isfinite(lines)) return MaxLaidOutBytes;
    // One line more than the box shows, to tell that text was left out.
    const double clustersALine = std::max(settings.boxWidth, 0.0f) / size / MinClusterAdvance + 1;
    // A 160 px box at size 16 is 10 ems wide, so 101 clusters a line; with 3 lines shown that
    // makes 4 * 101 * 16 = 6464 bytes.
    const double bytes = (lines + 1) * clustersALine * MaxClusterBytes;
    // Compared as doubles before the cast, because converting a value too large for size_t is
    // undefined.
    return bytes < static_cast<double>(MaxLaidOutBytes) ? static_cast<std::size_t>(bytes) : MaxLaidOutBytes;
}

// Sets _shapedCut on every call, so callers must read it before the next text is shaped.
const ShapedText& TextLayout::ShapeShown(std::string_view text, const TextSettings& settings) {
    const std::size_t bound = ShownBytesBound(settings);
    _shapedCut = text.size() > bound;
    if (!_shapedCut) return _shaper.Shape(text, settings.style, settings.direction);
    // Only the start that the box can show is shaped, cut between characters and ended with an
    // ellipsis: a text of megabytes costs what its box shows, and is never cached whole.
    std::size_t cut = bound;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The loop above has stepped back over UTF-8 continuation bytes, so no character is split. The
    // copy begins at the text's first byte, which keeps cluster byte offsets valid in the caller's
    // text.
    _cut.assign(text.substr(0, cut));
    _cut += "\u2026";
    return _shaper.Shape(_cut, settings.style, settings.direction);
}

// Checks the settings, then picks the font size. With autoSize, _lines is left as the last size
// tried, which need not be the size returned.
TextMeasurement TextLayout::MeasureShaped(const ShapedText& shaped, const TextSettings& settings) {
    if (!(settings.lineSpacing >= 0) || !std::isfinite(settings.lineSpacing))
        throw std::invalid_argument("line spacing must be a finite number of zero or more, not " +
                                    std::to_string(settings.lineSpacing));
    // Called only for the exception on NaN; MeasureAt clamps the values for itself.
    BoxExtent(settings.boxWidth, "box width");
    BoxExtent(settings.boxHeight, "box height");
    if (!settings.autoSize) {
        RequirePositive(settings.fontSize, "font size");
        return MeasureAt(shaped, settings, settings.fontSize);
    }

    RequirePositive(settings.minSize, "smallest auto-size font size");
    RequirePositive(settings.maxSize, "largest auto-size font size");
    int low = std::max(1, static_cast<int>(std::lround(settings.minSize)));
    int high = static_cast<int>(std::lround(settings.maxSize));
    if (high <= low) return MeasureAt(shaped, settings, static_cast<float>(low));
    // Trying the largest size first settles a short label in a single pass.
    if (TextMeasurement best = MeasureAt(shaped, settings, static_cast<float>(high)); best.fits) return best;
    TextMeasurement lowest = MeasureAt(shaped, settings, static_cast<float>(low));
    if (!lowest.fits) return lowest;
    // Invariant: low fits, high does not.
    while (high - low > 1) {
        // Bisection relies on a text that fits at one size also fitting at smaller ones. For 10 to
        // 40 with 17 the best fit, it tries 25, 17, 21, 19 and 18, then stops with low at 17.
        const int middle = low + (high - low) / 2;
        TextMeasurement candidate = MeasureAt(shaped, settings, static_cast<float>(middle));
        if (candidate.fits) {
            low = middle;
            // Kept in step with low, so the answer needs no further measuring.
            lowest = candidate;
        } else {
            high = middle;
        }
    }
    return lowest;
}

// Breaks, measures and truncates at one size, rebuilding _lines. Line widths stay in ems, so box
// limits are divided by size on the way in and results multiplied by it on the way out.
TextMeasurement TextLayout::MeasureAt(const ShapedText& shaped, const TextSettings& settings, float size) {
    const Font& font = _fonts.Get(settings.style);
    const float boxWidth = BoxExtent(settings.boxWidth, "box width");
    const float boxHeight = BoxExtent(settings.boxHeight, "box height");
    const bool wrap = settings.wrapping == TextWrapping::Wrap && std::isfinite(boxWidth);
    const float lineAdvance = font.LineHeight() * settings.lineSpacing;
    const int maxLines = std::max(settings.maxLines, 0);
    // The largest size_t stands for "no limit"; it is passed on without the extra line, as adding
    // 1 would wrap it to 0.
    std::size_t keep = maxLines > 0 ? static_cast<std::size_t>(maxLines) : std::numeric_limits<std::size_t>::max();
    float cutWidth = std::numeric_limits<float>::infinity();
    if (settings.overflow == TextOverflow::Ellipsis) {
        if (std::isfinite(boxHeight) && lineAdvance > 0) {
            // The same line count as in ShownBytesBound, but with the tolerance, so a box exactly
            // as high as its lines does not lose the last one.
            const float spare = (boxHeight + FitTolerance) / size - font.Ascender() - font.Descender();
            const auto fitting = spare < 0 ? 1 : static_cast<std::size_t>(std::floor(spare / lineAdvance)) + 1;
            keep = std::min(keep, fitting);
        }
        if (std::isfinite(boxWidth)) cutWidth = boxWidth / size;
    }
    // Lines past the ones kept are not needed, but for one that tells text was left out (and
    // that the text does not fit).
    BreakLines(shaped, wrap ? boxWidth / size : std::numeric_limits<float>::infinity(),
               keep == std::numeric_limits<std::size_t>::max() ? keep : keep + 1);

    // Reads _lines as they are at the time of the call: first with all broken lines, then again if
    // truncation changed them.
    const auto extent = [&](float& width, float& height) {
        width = 0;
        height = 0;
        for (const Line& line : _lines) width = std::max(width, line.width * size);
        if (!_lines.empty())
            height = (font.Ascender() + font.Descender() + static_cast<float>(_lines.size() - 1) * lineAdvance) * size;
    };

    TextMeasurement measurement;
    measurement.fontSize = size;
    extent(measurement.width, measurement.height);
    // Has to be decided before Truncate, which shortens the lines until they would mostly seem to
    // fit, and auto-size would then accept sizes that lose text.
    measurement.fits = measurement.width <= boxWidth + FitTolerance && measurement.height <= boxHeight + FitTolerance &&
                       (maxLines == 0 || _lines.size() <= static_cast<std::size_t>(maxLines));
    measurement.truncated = Truncate(shaped, settings, keep, cutWidth);
    if (measurement.truncated) extent(measurement.width, measurement.height);
    measurement.lineCount = static_cast<int>(_lines.size());
    return measurement;
}

std::pair<std::uint32_t, float> TextLayout::Ellipsis(FontStyle style) const {
    const Font& font = _fonts.Get(style);
    std::uint32_t glyph = font.GlyphIndex(0x2026);
    // Glyph 0 means the face lacks the character; a single full stop then stands in.
    if (glyph == 0) glyph = font.GlyphIndex(U'.');
    return {glyph, font.GlyphAdvance(glyph)};
}

// Works on _lines as BreakLines left them. Without Ellipsis it only drops surplus lines and leaves
// wide ones whole.
bool TextLayout::Truncate(const ShapedText& shaped, const TextSettings& settings, std::size_t keep, float maxWidth) {
    const bool ellipsis = settings.overflow == TextOverflow::Ellipsis;
    bool truncated = false;
    if (_lines.size() > keep) {
        _lines.resize(keep);
        truncated = true;
        // The last kept line is marked even when it is narrow, since text after it is gone.
        if (ellipsis && !_lines.empty()) _lines.back().ellipsis = true;
    }
    if (!ellipsis) return truncated;
    // The same slack as in BreakLines; with a tighter limit, a line wrapped to exactly the box
    // width would be cut here.
    const float limit = maxWidth * (1.0f + 1e-5f) + 1e-6f;
    const float ellipsisWidth = Ellipsis(settings.style).second;
    for (Line& line : _lines) {
        if (line.width > limit) line.ellipsis = true;
        if (!line.ellipsis) continue;
        truncated = true;
        const std::vector<ShapedCluster>& clusters = shaped.paragraphs[line.paragraph].clusters;
        const auto drop = [&] {
            --line.clusterEnd;
            line.width -= clusters[line.clusterEnd].advance;
        };
        // Whole graphemes go from the end until the ellipsis fits, then the spaces before it.
        while (line.clusterEnd > line.clusterStart && line.width + ellipsisWidth > limit) {
            // The first drop is unconditional, and the loop after it stops at the previous
            // grapheme's end, so an accent never loses its base or the reverse. With a limit of 5
            // ems, clusters of 0.5 and an ellipsis of 1, a 5.5 em line loses three clusters and
            // ends at 5.
            drop();
            while (line.clusterEnd > line.clusterStart && !clusters[line.clusterEnd - 1].graphemeEnd) drop();
        }
        while (line.clusterEnd > line.clusterStart && clusters[line.clusterEnd - 1].whitespace) drop();
        // Repeated subtraction can leave a tiny negative width. In a box narrower than the
        // ellipsis, all clusters go and the ellipsis alone remains.
        line.width = std::max(line.width, 0.0f) + ellipsisWidth;
    }
    return truncated;
}

// Greedy breaking: each line takes words while they fit. Every pass of the inner loop consumes at
// least one cluster, which guarantees that it ends. An infinite maxWidth gives one line per
// paragraph.
void TextLayout::BreakLines(const ShapedText& shaped, float maxWidth, std::size_t maxLines) {
    _lines.clear();
    const float limit = maxWidth * (1.0f + 1e-5f) + 1e-6f;
    for (std::uint32_t p = 0; p < shaped.paragraphs.size() && _lines.size() < maxLines; ++p) {
        const std::vector<ShapedCluster>& clusters = shaped.paragraphs[p].clusters;
        const auto count = static_cast<std::uint32_t>(clusters.size());
        if (count == 0) {
            // An empty paragraph still yields a line, so blank lines take up height.
            _lines.push_back(Line{p, 0, 0, 0, false});
            continue;
        }
        std::uint32_t i = 0;
        while (i < count && _lines.size() < maxLines) {
            const std::uint32_t lineStart = i;
            // The visible end and width trail behind j and width: spaces count towards the line
            // only once another word follows them.
            std::uint32_t visibleEnd = i;
            float visibleWidth = 0;
            float width = 0;
            std::uint32_t j = i;
            // Each pass takes one word: clusters up to a break opportunity, then the spaces
            // after them, which hang and so never push the word to the next line.
            while (j < count) {
                std::uint32_t k = j;
                float wordWidth = 0;
                while (k < count && !clusters[k].whitespace) {
                    wordWidth += clusters[k].advance;
                    ++k;
                    if (clusters[k - 1].breakAfter) break;
                    // A word that no longer fits is measured no further (to the end of the
                    // grapheme, where it may be cut): the rest of it goes to the next line.
                    // Measuring it whole at every line made a long unbroken text quadratic.
                    if (width + wordWidth > limit && clusters[k - 1].graphemeEnd) break;
                }
                const std::uint32_t wordEnd = k;
                float spaceWidth = 0;
                while (k < count && clusters[k].whitespace) {
                    spaceWidth += clusters[k].advance;
                    ++k;
                }
                // The second condition takes a stretch of spaces with no word before it, such as a
                // paragraph's indent, whatever its width.
                if (width + wordWidth <= limit || wordEnd == j) {
                    if (wordEnd > j) {
                        visibleEnd = wordEnd;
                        visibleWidth = width + wordWidth;
                    }
                    width += wordWidth + spaceWidth;
                    j = k;
                    continue;
                }
                // With earlier words on the line, the word is left for the next line instead.
                // Seven 1 em clusters without a break, at a limit of 3, come out as lines of 3, 3
                // and 1.
                if (j == lineStart) {
                    // The word alone is wider than the box: cut it between graphemes,
                    // keeping at least one on the line.
                    std::uint32_t cut = j;
                    float cutWidth = 0;
                    while (cut < wordEnd) {
                        std::uint32_t next = cut;
                        float nextWidth = cutWidth;
                        do {
                            nextWidth += clusters[next].advance;
                            ++next;
                        } while (next < wordEnd && !clusters[next - 1].graphemeEnd);
                        // The first grapheme is accepted even when it is too wide; otherwise j
                        // would stay put and the loop would never advance.
                        if (cut != j && nextWidth > limit) break;
                        cut = next;
                        cutWidth = nextWidth;
                    }
                    visibleEnd = cut;
                    visibleWidth = cutWidth;
                    j = cut;
                }
                break;
            }
            // The line ends at visibleEnd but the next one starts at j, so the spaces between them
            // belong to neither.
            _lines.push_back(Line{p, lineStart, visibleEnd, visibleWidth, false});
            i = j;
        }
    }
}

TextLayoutResult TextLayout::Layout(std::string_view text, const TextSettings& settings) {
    const ShapedText& shaped = ShapeShown(text, settings);
    const TextMeasurement measurement = MeasureShaped(shaped, settings);
    const float size = measurement.fontSize;
    // Rebuilds _lines for the chosen size, as the auto-size search may have finished on a size
    // that did not fit.
    MeasureAt(shaped, settings, size);

    TextLayoutResult result;
    static_cast<TextMeasurement&>(result) = measurement;
    result.truncated |= _shapedCut;

    Font& font = _fonts.Get(settings.style);
    // An unbounded box aligns within the text's own extent.
    const float boxWidth = std::isfinite(settings.boxWidth) ? std::max(settings.boxWidth, 0.0f) : measurement.width;
    const float boxHeight = std::isfinite(settings.boxHeight) ? std::max(settings.boxHeight, 0.0f) : measurement.height;
    // Goes negative when the text is taller than the box: Middle then spills over both edges,
    // Bottom over the top.
    float top = 0;
    if (settings.vertical == VerticalAlignment::Middle)
        top = (boxHeight - measurement.height) / 2;
    else if (settings.vertical == VerticalAlignment::Bottom)
        top = boxHeight - measurement.height;
    const float lineAdvance = font.LineHeight() * settings.lineSpacing * size;

    std::vector<VisualSegment> segments;
    for (std::size_t lineIndex = 0; lineIndex < _lines.size(); ++lineIndex) {
        const Line& line = _lines[lineIndex];
        const ShapedParagraph& paragraph = shaped.paragraphs[line.paragraph];
        const float lineWidth = line.width * size;

        HorizontalAlignment alignment = settings.horizontal;
        // Resolved for each line, because paragraphs of one text can differ in direction.
        if (alignment == HorizontalAlignment::Start)
            alignment = paragraph.rightToLeft ? HorizontalAlignment::Right : HorizontalAlignment::Left;
        else if (alignment == HorizontalAlignment::End)
            alignment = paragraph.rightToLeft ? HorizontalAlignment::Left : HorizontalAlignment::Right;
        float left = 0;
        if (alignment == HorizontalAlignment::Center)
            left = (boxWidth - lineWidth) / 2;
        else if (alignment == HorizontalAlignment::Right)
            left = boxWidth - lineWidth;
        // Whole-pixel baselines keep glyphs, rasterised on the pixel grid, sharp.
        const float baseline = std::round(top + font.Ascender() * size + static_cast<float>(lineIndex) * lineAdvance);

        segments.clear();
        for (const ShapedRun& run : paragraph.runs) {
            const std::uint32_t from = std::max(line.clusterStart, run.clusterStart);
            const std::uint32_t to = std::min(line.clusterEnd, run.clusterEnd);
            // Clips each run to the line: clusters 5 to 12 with runs 0 to 8 and 8 to 20 give the
            // segments 5 to 8 and 8 to 12.
            if (from < to) segments.push_back(VisualSegment{run.level, from, to});
        }
        ReorderSegments(segments);

        // Kept in ems and unrounded; only each glyph's final position is rounded, so errors do not
        // add up along the line.
        float pen = 0;
        const auto emitGlyph = [&](Font& face, const ShapedGlyph& glyph, std::uint32_t byteOffset) {
            const GlyphEntry& entry = _atlas.Glyph(face, glyph.glyphId, size);
            // An entry with a negative page gets no quad, yet the pen still advances past it.
            if (entry.page >= 0) {
                GlyphQuad quad;
                quad.x = std::round(left + (pen + glyph.offsetX) * size) + static_cast<float>(entry.bearingX);
                // Offsets and bearings point up from the baseline while y grows downwards, hence
                // the subtractions.
                quad.y = baseline - std::round(glyph.offsetY * size) - static_cast<float>(entry.bearingY);
                quad.width = static_cast<float>(entry.width);
                quad.height = static_cast<float>(entry.height);
                quad.u0 = entry.u0;
                quad.v0 = entry.v0;
                quad.u1 = entry.u1;
                quad.v1 = entry.v1;
                quad.page = entry.page;
                quad.color = entry.color;
                quad.glyphId = glyph.glyphId;
                quad.byteOffset = byteOffset;
                quad.line = static_cast<int>(lineIndex);
                result.quads.push_back(quad);
            }
            pen += glyph.advance;
        };
        const auto emit = [&](const ShapedCluster& cluster) {
            // Taken from the cluster's run, since glyph ids have meaning only within the face that
            // shaped them.
            Font& face = *paragraph.runs[cluster.run].font;
            for (std::uint32_t g = cluster.glyphStart; g < cluster.glyphStart + cluster.glyphCount; ++g)
                emitGlyph(face, shaped.glyphs[g], cluster.byteOffset);
        };
        const auto emitEllipsis = [&] {
            const auto [glyph, advance] = Ellipsis(settings.style);
            // Points at the first cluster left off the line, or at the paragraph's last one when
            // none follows.
            const std::uint32_t at = line.clusterEnd < paragraph.clusters.size()
                                         ? paragraph.clusters[line.clusterEnd].byteOffset
                                     : paragraph.clusters.empty() ? 0
                                                                  : paragraph.clusters.back().byteOffset;
            emitGlyph(font, ShapedGlyph{glyph, advance, 0, 0}, at);
        };
        // The pen moves left to right, so the end of a right-to-left line, where its ellipsis
        // belongs, is emitted first.
        if (line.ellipsis && paragraph.rightToLeft) emitEllipsis();
        for (const VisualSegment& segment : segments) {
            if (segment.level & 1) {
                // Testing before the decrement lets the unsigned index run down to 0 without
                // wrapping round.
                for (std::uint32_t c = segment.to; c-- > segment.from;) emit(paragraph.clusters[c]);
            } else {
                for (std::uint32_t c = segment.from; c < segment.to; ++c) emit(paragraph.clusters[c]);
            }
        }
        if (line.ellipsis && !paragraph.rightToLeft) emitEllipsis();
    }
    return result;
}

}  // namespace engine::gfx
