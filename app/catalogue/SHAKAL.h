#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gfx/TextureRef.h"

namespace engine {
class Engine;
namespace gfx {
class TextureStore;
}
}  // namespace engine

// Turns the bytes of a cached picture into a texture: a PKM 2.0 container goes to the graphics
// hardware as ETC2 data without decoding, anything else is decoded as PNG or JPEG. Class-wide
// members only. Main thread only.
class SHAKAL {
public:
    // The container's magic and version, "PKM 20".
    static const std::array<std::uint8_t, 6> pkm;

    // A new texture owned by the caller, or an empty reference when `data` is absent.
    // Throws std::out_of_range for a container shorter than its 16-byte header,
    // std::invalid_argument for a container whose size is outside 1..the store's maximum or
    // whose data is shorter than that size needs, and std::invalid_argument
    // "Unsupported texture format" for bytes that are neither a container nor a decodable
    // image (the decoder's reason is nested in it).
    static engine::gfx::TextureRef CreateTexture(engine::gfx::TextureStore& store, const std::vector<std::uint8_t>* data);
    // The same with the engine's texture store.
    static engine::gfx::TextureRef CreateTexture(engine::Engine& engine, const std::vector<std::uint8_t>* data);

    SHAKAL() = delete;
};
