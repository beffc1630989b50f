/*
 * Draws a texture region as one tinted quad and reports the texture's pixel size as its preferred
 * size.
 */
#include "engine/ui/RawImage.h"

#include "engine/gfx/DrawList.h"
#include "engine/gfx/Texture.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/VisibleTree.h"

namespace engine::ui {

void RawImage::SetTexture(gfx::TextureRef texture) {
    // Compared before the move below, which overwrites the old reference.
    bool sizeMayChange = !(texture == _texture);
    _texture = std::move(texture);
    if (sizeMayChange) ContentChanged();
}

float RawImage::PreferredSize(int axis) {
    gfx::Texture* t = _texture.Get();
    if (!t) return 0;
    return static_cast<float>(axis == 0 ? t->Width() : t->Height());
}

void RawImage::Populate(DrawContext& context, const VisibleNode& node) {
    Color c = DrawColor(node.alpha);
    if (c.a <= 0) return;
    const Rect& uv = uvRect;
    // Clockwise from the top-left, with v growing downwards; a uvRect of {0.5, 0, 0.5, 1} gives u
    // from 0.5 to 1, the right half.
    std::array<gfx::Vec2, 4> uvs{gfx::Vec2{uv.x, uv.y}, gfx::Vec2{uv.x + uv.width, uv.y},
                                 gfx::Vec2{uv.x + uv.width, uv.y + uv.height}, gfx::Vec2{uv.x, uv.y + uv.height}};
    context.list.AddQuad(geometry::FrameCorners(node.world, node.local, context.screenHeight), uvs,
                         {c.r, c.g, c.b, c.a}, _texture.Get(), cornerRadius * geometry::UniformScale(node.world));
}

}  // namespace engine::ui
