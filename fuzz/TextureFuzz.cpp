// Picture bytes to a texture, with no GL: a PKM container, a PNG or a JPEG gives a texture
// whose size and bytes agree with its format; anything else gives std::out_of_range (a
// container shorter than its header) or std::invalid_argument.

#include "app/catalogue/SHAKAL.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureStore.h"
#include "fuzz/Finding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

using engine::gfx::TextureFormat;

namespace {

// Small limits keep each input to a few megabytes; the checks are the same at any size.
constexpr int MaxSize = 2048;
constexpr std::uint64_t MaxPixels = 1024 * 1024;

engine::gfx::TextureStore& Store() {
    static engine::gfx::TextureStore* store = [] {
        auto* made = new engine::gfx::TextureStore();
        made->SetMaxTextureSize(MaxSize);
        made->SetMaxDecodePixels(MaxPixels);
        return made;
    }();
    return *store;
}

bool IsContainer(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= SHAKAL::pkm.size() && std::equal(SHAKAL::pkm.begin(), SHAKAL::pkm.end(), bytes.begin());
}

void CheckTexture(const engine::gfx::Texture& texture, bool container) {
    const int width = texture.Width();
    const int height = texture.Height();
    fuzz::Require(width >= 1 && height >= 1 && width <= MaxSize && height <= MaxSize,
                  "texture size outside the limits");
    if (container) {
        fuzz::Require(engine::gfx::IsCompressed(texture.Format()), "a container gave an uncompressed texture");
    } else {
        fuzz::Require(texture.Format() == TextureFormat::RGBA8, "a decoded image is not RGBA8");
        fuzz::Require(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= MaxPixels,
                      "a decoded image has more pixels than the decode limit");
    }
    fuzz::Require(texture.ByteSize() == engine::gfx::TextureDataSize(texture.Format(), width, height),
                  "texture bytes do not match its size and format");

    // What is shown when there is no ETC2 support: the software decoder over the kept blocks.
    engine::gfx::Image image = texture.ToRgba8();
    fuzz::Require(image.width == width && image.height == height, "the RGBA8 copy has another size");
    fuzz::Require(image.pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                  "the RGBA8 copy has the wrong number of bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const bool container = IsContainer(bytes);
    engine::gfx::TextureStore& store = Store();
    engine::gfx::TextureRef texture;
    bool refused = false;
    try {
        texture = SHAKAL::CreateTexture(store, &bytes);
    } catch (const std::out_of_range&) {
        refused = true;
        fuzz::Require(container && size < 16, "std::out_of_range for something other than a short container");
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    fuzz::Require(refused || texture, "neither a texture nor an error");
    if (texture) {
        try {
            CheckTexture(*texture, container);
        } catch (const std::exception& error) {
            fuzz::Finding("the texture cannot be read back", error.what());
        }
        texture->Destroy();
        texture.Reset();
    }
    store.FreeDestroyed();
    fuzz::Require(store.LiveCount() == 0, "a refused picture left a texture behind");
    return 0;
}
