#include "app/catalogue/PictureTarget.h"

#include <algorithm>

#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/RawImage.h"

void PictureTarget::Show(engine::ui::RawImage& image, engine::gfx::TextureRef texture) {
    // Two loads can meet at one element: a finished download's and the card's own refresh,
    // which found the file cached before the first had set its texture. The later one wins,
    // and the texture it replaces, when it is one of ours, goes now: no element holds it any
    // more, so no release would ever reach it.
    engine::gfx::TextureRef replaced = image.TextureHandle();
    image.SetTexture(texture);
    if (replaced && !(replaced == texture) && std::find(textures.begin(), textures.end(), replaced) != textures.end())
        Release(replaced);
    textures.push_back(std::move(texture));
}

void PictureTarget::ShowPlaceholder(engine::gfx::TextureStore* store, const engine::gfx::Image& picture,
                                    engine::Weak<engine::ui::RawImage> image) {
    if (!image || !store) return;
    // A texture of our own like any other, released with the rest.
    engine::gfx::Image placeholder = picture;
    if (placeholder.pixels.empty()) {
        placeholder.width = placeholder.height = 1;
        placeholder.pixels = {214, 214, 214, 255};
    }
    engine::gfx::TextureRef texture = store->CreatePixels(std::move(placeholder));
    std::erase_if(_placeholders, [](const engine::gfx::TextureRef& shown) { return !shown; });
    _placeholders.push_back(texture);
    Show(*image, std::move(texture));
}

bool PictureTarget::ShowsPlaceholder(const engine::ui::RawImage& image) const {
    const engine::gfx::TextureRef shown = image.TextureHandle();
    return shown && std::find(_placeholders.begin(), _placeholders.end(), shown) != _placeholders.end();
}

void PictureTarget::Release(engine::gfx::TextureRef texture) {
    if (auto it = std::find(textures.begin(), textures.end(), texture); it != textures.end()) textures.erase(it);
    if (texture) texture->Destroy();
}

void PictureTarget::ReleaseAll() {
    for (auto& texture : textures)
        if (texture) texture->Destroy();
    textures.clear();
}
