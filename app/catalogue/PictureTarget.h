#pragma once

#include <vector>

#include "engine/core/Weak.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/TextureRef.h"

namespace engine::gfx {
class TextureStore;
}
namespace engine::ui {
class RawImage;
}

// Where a loaded picture lands: the element a card hands in gets its texture through here, and
// the textures handed out are kept listed, so that a new listing can release them all at once
// and a placeholder can be told from a picture. Main thread only.
class PictureTarget {
public:
    // The textures handed out since the last ReleaseAll(), in the order made.
    std::vector<engine::gfx::TextureRef> textures;

    // Shows the texture on the element; the texture it replaces, when it is one of ours, goes.
    void Show(engine::ui::RawImage& image, engine::gfx::TextureRef texture);
    // Shows a texture made from `picture` (a plain grey pixel when it is empty) on the element,
    // when it is still there and there is a store.
    void ShowPlaceholder(engine::gfx::TextureStore* store, const engine::gfx::Image& picture,
                         engine::Weak<engine::ui::RawImage> image);
    bool ShowsPlaceholder(const engine::ui::RawImage& image) const;

    // Releases one texture, listed or not; an empty or destroyed one is left alone.
    void Release(engine::gfx::TextureRef texture);
    // Releases every listed texture and empties the list.
    void ReleaseAll();

private:
    // The placeholder textures handed out, to tell them from pictures.
    std::vector<engine::gfx::TextureRef> _placeholders;
};
