/*
 * Lays out, measures and draws a label. The setters change the settings and go through Changed,
 * whose version number makes the cached layout and measurements out of date. Drawing uses
 * LayoutAt, which works in screen pixels at the object's current scale, while the preferred sizes
 * come from Measured, which works in the object's own units. Populate turns the layout's glyph
 * quads into draw commands, with one path for upright text and one for rotated text.
 */
#include "engine/ui/Text.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/core/Object.h"
#include "engine/gfx/DrawList.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/TextSystem.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/VisibleTree.h"

namespace engine::ui {

namespace {

void RequirePositive(float value, const char* what) {
    // NaN would pass the comparison with zero, so finiteness is tested as well.
    if (!std::isfinite(value) || value <= 0)
        throw std::invalid_argument(std::string("text ") + what + " must be a finite positive number, is " +
                                    std::to_string(value));
}

}  // namespace

// Each change of text or settings has to end here; a setter that skipped it would leave the old
// layout on screen. The version starts at 1 and the caches at 0, so the first request is always
// calculated.
void Text::Changed() {
    ++_version;
    ContentChanged();
}

void Text::SetText(std::string text) {
    if (text == _text) return;
    _text = std::move(text);
    Changed();
}

void Text::SetFontStyle(FontStyle style) {
    if (style == _settings.style) return;
    _settings.style = style;
    Changed();
}

void Text::SetFontSize(float size) {
    RequirePositive(size, "font size");
    if (size == _settings.fontSize) return;
    _settings.fontSize = size;
    Changed();
}

void Text::SetAutoSize(bool autoSize) {
    if (autoSize == _settings.autoSize) return;
    _settings.autoSize = autoSize;
    Changed();
}

void Text::SetAutoSizeRange(float minSize, float maxSize) {
    // Both bounds are checked before either is stored, so a throw leaves the old range intact.
    RequirePositive(minSize, "minimum size");
    RequirePositive(maxSize, "maximum size");
    _settings.minSize = minSize;
    _settings.maxSize = maxSize;
    Changed();
}

void Text::SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
    if (horizontal == _settings.horizontal && vertical == _settings.vertical) return;
    _settings.horizontal = horizontal;
    _settings.vertical = vertical;
    Changed();
}

void Text::SetWrapping(TextWrapping wrapping) {
    if (wrapping == _settings.wrapping) return;
    _settings.wrapping = wrapping;
    Changed();
}

void Text::SetDirection(TextDirection direction) {
    if (direction == _settings.direction) return;
    _settings.direction = direction;
    Changed();
}

void Text::SetLineSpacing(float spacing) {
    RequirePositive(spacing, "line spacing");
    if (spacing == _settings.lineSpacing) return;
    _settings.lineSpacing = spacing;
    Changed();
}

void Text::SetOverflow(TextOverflow overflow) {
    if (overflow == _settings.overflow) return;
    _settings.overflow = overflow;
    Changed();
}

void Text::SetMaxLines(int lines) {
    if (lines < 0) throw std::invalid_argument("text line limit must not be negative, is " + std::to_string(lines));
    if (lines == _settings.maxLines) return;
    _settings.maxLines = lines;
    Changed();
}

// Returns null without a text system or with a scale that is not positive. Otherwise the pointer
// refers to the member _layout, whose contents the next differing request replaces.
const gfx::TextLayoutResult* Text::LayoutAt(float scale, float boxWidth, float boxHeight) {
    TextSystem* text = Ui().Text();
    if (!text || scale <= 0) return nullptr;
    // The box and scale are part of the key because resizing or zooming the object does not change
    // _version.
    if (_layoutVersion == _version && _layoutScale == scale && _layoutWidth == boxWidth && _layoutHeight == boxHeight)
        return &_layout;
    // A copy is scaled, so _settings stays in the object's units. A font size of 20 at scale 1.5
    // is laid out at 30 pixels, and dividing by the scale below reports 20 again.
    gfx::TextSettings settings = _settings;
    settings.fontSize *= scale;
    settings.minSize *= scale;
    settings.maxSize *= scale;
    settings.boxWidth = boxWidth * scale;
    settings.boxHeight = boxHeight * scale;
    _layout = text->Layout(_text, settings);
    _layoutVersion = _version;
    _layoutScale = scale;
    _layoutWidth = boxWidth;
    _layoutHeight = boxHeight;
    _resolvedSize = _layout.fontSize / scale;
    return &_layout;
}

const gfx::TextLayoutResult* Text::LayoutNow() {
    Rect local = GetObject().Rect().LocalRect();
    return LayoutAt(geometry::UniformScale(GetObject().Rect().LocalToWorld()), local.width, local.height);
}

float Text::PreferredSize(int axis) {
    // The preferred width is the unwrapped line; the preferred height is that of the text
    // wrapped at the current width.
    if (axis == 1) return PreferredHeightAt(GetObject().Rect().LocalRect().width);
    // An infinite width leaves the lines nothing to wrap at.
    return Measured(0, std::numeric_limits<float>::infinity());
}

float Text::PreferredHeightAt(float width) { return Measured(1, width); }

float Text::Measured(int axis, float width) {
    TextSystem* text = Ui().Text();
    if (!text || _text.empty()) return 0;
    // Each axis has its own entry because width is asked for at infinity and height at a real
    // width; a shared one would be replaced at every turn. Infinity equals itself, so the width
    // entry does hit.
    if (_measuredVersion[axis] == _version && _measuredWidth[axis] == width) return _measured[axis];
    gfx::TextSettings settings = _settings;
    // With auto-size the text is measured at its largest size, without searching for a fit.
    if (settings.autoSize) settings.fontSize = settings.maxSize;
    settings.autoSize = false;
    settings.boxWidth = width;
    settings.boxHeight = std::numeric_limits<float>::infinity();
    gfx::TextMeasurement m = text->Measure(_text, settings);
    _measuredVersion[axis] = _version;
    _measuredWidth[axis] = width;
    _measured[axis] = axis == 0 ? m.width : m.height;
    return _measured[axis];
}

void Text::Populate(DrawContext& context, const VisibleNode& node) {
    // Nothing is laid out for empty or fully transparent text, so Truncated and ResolvedFontSize
    // keep their earlier values.
    if (_text.empty()) return;
    Color c = DrawColor(node.alpha);
    if (c.a <= 0) return;
    float scale = geometry::UniformScale(node.world);
    const gfx::TextLayoutResult* layout = LayoutAt(scale, node.local.width, node.local.height);
    if (!layout) return;
    TextSystem& text = *context.ui.Text();
    gfx::Color color{c.r, c.g, c.b, c.a};
    // Local y points up, so the top edge is y plus height, while the layout counts down from
    // there.
    Vec2 topLeft{node.local.x, node.local.y + node.local.height};
    if (geometry::IsAxisAligned(node.world)) {
        // On a whole-pixel origin the glyphs sample the atlas texel for texel.
        gfx::Vec2 origin = geometry::ToFramePoint(node.world.Apply(topLeft), context.screenHeight);
        origin = {std::round(origin.x), std::round(origin.y)};
        for (const gfx::GlyphQuad& q : layout->quads) {
            gfx::Rect rect{origin.x + q.x, origin.y + q.y, q.width, q.height};
            gfx::Rect uv{q.u0, q.v0, q.u1 - q.u0, q.v1 - q.v0};
            // Coloured glyphs bring their own colours: white leaves these unchanged, and the
            // label's alpha alone is applied.
            if (q.color)
                context.list.AddImage(rect, text.PageTexture(q.page), {1, 1, 1, color.a}, 0, uv);
            else
                context.list.AddGlyph(rect, uv, color, text.PageTexture(q.page));
        }
        return;
    }
    // Layout pixels go back to object units before the world transform, which scales them up
    // again. At scale 1.5 a px of 30 is 20 units to the right; py is subtracted because local y
    // points up.
    auto toFrame = [&](float px, float py) {
        return geometry::ToFramePoint(node.world.Apply({topLeft.x + px / scale, topLeft.y - py / scale}),
                                      context.screenHeight);
    };
    for (const gfx::GlyphQuad& q : layout->quads) {
        gfx::DrawCommand command;
        command.kind = q.color ? gfx::DrawCommandKind::Quad : gfx::DrawCommandKind::Glyph;
        // Each corner is transformed by itself so that the quad can turn with the object; the
        // order must match that of the uvs below.
        command.corners = {toFrame(q.x, q.y), toFrame(q.x + q.width, q.y), toFrame(q.x + q.width, q.y + q.height),
                           toFrame(q.x, q.y + q.height)};
        command.uvs = {gfx::Vec2{q.u0, q.v0}, gfx::Vec2{q.u1, q.v0}, gfx::Vec2{q.u1, q.v1}, gfx::Vec2{q.u0, q.v1}};
        command.color = q.color ? gfx::Color{1, 1, 1, color.a} : color;
        command.texture = text.PageTexture(q.page);
        context.list.Add(command);
    }
}

}  // namespace engine::ui
