/*
 * Draws one quad for its object, textured from a sprite or in plain colour without one, and
 * reports the sprite's size as its preferred size. Changing the sprite marks the layout dirty.
 */
#include "engine/ui/Image.h"

#include "engine/gfx/DrawList.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/VisibleTree.h"

namespace engine::ui {

void Image::SetSprite(Sprite sprite) {
    _sprite = std::move(sprite);
    ContentChanged();
}

void Image::ClearSprite() {
    _sprite.reset();
    ContentChanged();
}

float Image::PreferredSize(int axis) { return _sprite ? geometry::Axis(_sprite->size, axis) : 0; }

void Image::Populate(DrawContext& context, const VisibleNode& node) {
    Color c = DrawColor(node.alpha);
    if (c.a <= 0) return;
    const gfx::Texture* texture = nullptr;
    Rect uv{0, 0, 1, 1};
    if (_sprite) {
        texture = _sprite->texture.Get();
        // A sprite with a null texture draws nothing, unlike an image without a sprite.
        if (!texture) return;
        uv = _sprite->uv;
    }
    // The order matches FrameCorners, from the top-left clockwise.
    std::array<gfx::Vec2, 4> uvs{gfx::Vec2{uv.x, uv.y}, gfx::Vec2{uv.x + uv.width, uv.y},
                                 gfx::Vec2{uv.x + uv.width, uv.y + uv.height}, gfx::Vec2{uv.x, uv.y + uv.height}};
    // The corner radius is in local units, so it is scaled along with the quad.
    context.list.AddQuad(geometry::FrameCorners(node.world, node.local, context.screenHeight), uvs,
                         {c.r, c.g, c.b, c.a}, texture, cornerRadius * geometry::UniformScale(node.world));
}

}  // namespace engine::ui
