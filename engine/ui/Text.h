#pragma once

#include <cstdint>
#include <string>

#include "engine/gfx/text/TextLayout.h"
#include "engine/gfx/text/TextSettings.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

using gfx::FontStyle;
using gfx::HorizontalAlignment;
using gfx::TextDirection;
using gfx::TextOverflow;
using gfx::TextWrapping;
using gfx::VerticalAlignment;

// A label: UTF-8 text in the object's rect, wrapped at its width, aligned in it, in the normal
// or bold face, at a size or at the largest whole size between a minimum and a maximum that
// fits (auto-size). Right-to-left scripts are shaped and ordered by the text layout; Start
// and End alignments follow each paragraph's direction. Sizes are in the object's own units;
// glyphs are rasterised at the size they have on screen.
class Text final : public Graphic {
public:
    const std::string& GetText() const { return _text; }
    void SetText(std::string text);

    FontStyle GetFontStyle() const { return _settings.style; }
    void SetFontStyle(FontStyle style);
    float FontSize() const { return _settings.fontSize; }
    // Throws std::invalid_argument for a size that is not a finite positive number.
    void SetFontSize(float size);
    bool AutoSize() const { return _settings.autoSize; }
    float MinSize() const { return _settings.minSize; }
    float MaxSize() const { return _settings.maxSize; }
    void SetAutoSize(bool autoSize);
    // Throws std::invalid_argument when a bound is not a finite positive number.
    void SetAutoSizeRange(float minSize, float maxSize);
    HorizontalAlignment GetHorizontalAlignment() const { return _settings.horizontal; }
    VerticalAlignment GetVerticalAlignment() const { return _settings.vertical; }
    void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical);
    TextWrapping GetWrapping() const { return _settings.wrapping; }
    void SetWrapping(TextWrapping wrapping);
    TextDirection GetDirection() const { return _settings.direction; }
    void SetDirection(TextDirection direction);
    float LineSpacing() const { return _settings.lineSpacing; }
    void SetLineSpacing(float spacing);
    // Ellipsis keeps the text inside the rect: the lines that fit it (and at most MaxLines),
    // the last cut one ending in "…".
    TextOverflow GetOverflow() const { return _settings.overflow; }
    void SetOverflow(TextOverflow overflow);
    // 0 for no limit. Throws std::invalid_argument for a negative count.
    int MaxLines() const { return _settings.maxLines; }
    void SetMaxLines(int lines);
    // The last layout left text out (see SetOverflow and SetMaxLines).
    bool Truncated() const { return _layout.truncated; }

    // The size the last drawing used, in the object's units (the best fit with auto-size).
    float ResolvedFontSize() const { return _resolvedSize; }
    // Lays the text out in the object's rect now, as drawing would, without drawing it; null
    // without fonts. The quads are in screen pixels from the rect's top-left corner.
    const gfx::TextLayoutResult* LayoutNow();

    float PreferredSize(int axis) override;
    float PreferredHeightAt(float width) override;
    void Populate(DrawContext& context, const VisibleNode& node) override;

private:
    void Changed();
    // The text's width (axis 0) or height (axis 1) laid out `width` wide, cached per axis.
    float Measured(int axis, float width);
    const gfx::TextLayoutResult* LayoutAt(float scale, float boxWidth, float boxHeight);

    std::string _text;
    gfx::TextSettings _settings;
    std::uint64_t _version = 1;
    // The last layout and what it was made from.
    gfx::TextLayoutResult _layout;
    std::uint64_t _layoutVersion = 0;
    float _layoutScale = 0;
    float _layoutWidth = -1;
    float _layoutHeight = -1;
    float _resolvedSize = 0;
    // The last measurements for layout, per axis.
    std::uint64_t _measuredVersion[2] = {0, 0};
    float _measuredWidth[2] = {-1, -1};
    float _measured[2] = {0, 0};
};

}  // namespace engine::ui
