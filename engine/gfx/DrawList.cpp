/*
 * Records a frame's drawing as a flat list of commands without drawing anything. Each method fills
 * a default command and appends it, so call order is draw order and clip commands affect what is
 * recorded between them. Textures are kept as plain pointers that the list does not own.
 */
#include "engine/gfx/DrawList.h"

#include "engine/gfx/TextureRef.h"

namespace engine::gfx {

namespace {

// Clockwise from the top-left, the order DrawCommand expects for both corners and uvs, so corner i
// of a rectangle pairs with uv i.
std::array<Vec2, 4> Corners(const Rect& r) {
    return {Vec2{r.x, r.y}, Vec2{r.x + r.width, r.y}, Vec2{r.x + r.width, r.y + r.height}, Vec2{r.x, r.y + r.height}};
}

}  // namespace

void DrawList::AddRect(const Rect& rect, const Color& color, float cornerRadius) {
    DrawCommand command;
    command.corners = Corners(rect);
    command.color = color;
    command.cornerRadius = cornerRadius;
    _commands.push_back(command);
}

void DrawList::AddImage(const Rect& rect, const Texture* texture, const Color& tint, float cornerRadius,
                        const Rect& uv) {
    DrawCommand command;
    command.corners = Corners(rect);
    command.uvs = Corners(uv);
    command.color = tint;
    command.texture = texture;
    command.cornerRadius = cornerRadius;
    _commands.push_back(command);
}

// The reference is resolved while recording: the command stores the pointer it gives now, not the
// reference.
void DrawList::AddImage(const Rect& rect, const TextureRef& texture, const Color& tint, float cornerRadius,
                        const Rect& uv) {
    AddImage(rect, texture.Get(), tint, cornerRadius, uv);
}

void DrawList::AddQuad(const std::array<Vec2, 4>& corners, const std::array<Vec2, 4>& uvs, const Color& color,
                       const Texture* texture, float cornerRadius) {
    DrawCommand command;
    command.corners = corners;
    command.uvs = uvs;
    command.color = color;
    command.texture = texture;
    command.cornerRadius = cornerRadius;
    _commands.push_back(command);
}

// The corner radius keeps its default of 0, as glyph shapes come from the atlas alpha.
void DrawList::AddGlyph(const Rect& rect, const Rect& uv, const Color& color, const Texture* atlas) {
    DrawCommand command;
    command.kind = DrawCommandKind::Glyph;
    command.corners = Corners(rect);
    command.uvs = Corners(uv);
    command.color = color;
    command.texture = atlas;
    _commands.push_back(command);
}

void DrawList::PushClip(const Rect& rect) {
    DrawCommand command;
    command.kind = DrawCommandKind::PushClip;
    command.clip = rect;
    _commands.push_back(command);
}

// Carries no rectangle; callers must pair it with an earlier PushClip, since the list does not
// track nesting.
void DrawList::PopClip() {
    DrawCommand command;
    command.kind = DrawCommandKind::PopClip;
    _commands.push_back(command);
}

}  // namespace engine::gfx
