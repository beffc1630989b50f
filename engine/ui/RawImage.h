#pragma once

#include "engine/core/Math.h"
#include "engine/gfx/TextureRef.h"
#include "engine/ui/Graphic.h"

namespace engine::gfx {
class Texture;
}

namespace engine::ui {

// A whole texture (or the uvRect part of it) tinted with the colour; the plain colour while
// it has no texture. It holds a TextureRef, so it reads "no texture" at once when the texture
// is destroyed.
class RawImage final : public Graphic {
public:
    // In fractions of the texture, origin at its top-left corner.
    Rect uvRect{0, 0, 1, 1};
    // Rounded corners, in the object's own units.
    float cornerRadius = 0;

    void SetTexture(gfx::TextureRef texture);
    // Null when it has none or it was destroyed.
    gfx::Texture* GetTexture() const { return _texture.Get(); }
    const gfx::TextureRef& TextureHandle() const { return _texture; }

    // The texture's size in pixels.
    float PreferredSize(int axis) override;
    void Populate(DrawContext& context, const VisibleNode& node) override;

private:
    gfx::TextureRef _texture;
};

}  // namespace engine::ui
