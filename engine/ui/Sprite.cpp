/*
 * Builds sprites from a texture, keeping the region both as fractions and as a size in pixels.
 */
#include "engine/ui/Sprite.h"

#include <stdexcept>

#include "engine/gfx/Texture.h"

namespace engine::ui {

Sprite Sprite::Whole(std::string name, gfx::TextureRef texture) {
    Vec2 size;
    // Read before the reference is moved into the result.
    if (gfx::Texture* t = texture.Get()) size = {static_cast<float>(t->Width()), static_cast<float>(t->Height())};
    return {std::move(name), std::move(texture), {0, 0, 1, 1}, size};
}

Sprite Sprite::Region(std::string name, gfx::TextureRef texture, Rect pixels) {
    gfx::Texture* t = texture.Get();
    if (!t) throw std::invalid_argument("sprite '" + name + "' needs a texture");
    float w = static_cast<float>(t->Width()), h = static_cast<float>(t->Height());
    // A region may touch the border: in a texture 256 wide, x 192 with width 64 passes, while
    // width 65 throws.
    if (pixels.x < 0 || pixels.y < 0 || pixels.width <= 0 || pixels.height <= 0 || pixels.x + pixels.width > w ||
        pixels.y + pixels.height > h)
        throw std::out_of_range("sprite '" + name + "' region lies outside its " + std::to_string(t->Width()) + "x" +
                                std::to_string(t->Height()) + " texture");
    // A 64x32 region at (128, 0) of a 256x128 texture becomes {0.5, 0, 0.25, 0.25}.
    Rect uv{pixels.x / w, pixels.y / h, pixels.width / w, pixels.height / h};
    return {std::move(name), std::move(texture), uv, {pixels.width, pixels.height}};
}

}  // namespace engine::ui
