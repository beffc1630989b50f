#pragma once

#include <string>

#include "engine/core/Math.h"
#include "engine/gfx/TextureRef.h"

namespace engine::ui {

// A named region of a texture, as an Image shows it.
struct Sprite {
    std::string name;
    gfx::TextureRef texture;
    // In fractions of the texture, origin at its top-left corner (the draw list's convention).
    Rect uv{0, 0, 1, 1};
    // The region's size in pixels: what a size fitter gives an image showing it.
    Vec2 size{0, 0};

    // The whole texture (its size read now).
    static Sprite Whole(std::string name, gfx::TextureRef texture);
    // A region given in pixels from the texture's top-left corner. Throws std::out_of_range
    // when the region leaves the texture and std::invalid_argument for an empty texture.
    static Sprite Region(std::string name, gfx::TextureRef texture, Rect pixels);
};

}  // namespace engine::ui
