#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureRef.h"

namespace engine {
class Engine;
namespace gfx {
class ByteBufferPool;
class TextureStore;
}  // namespace gfx
}  // namespace engine

// Turns the bytes of a cached picture into a texture: a PKM 2.0 container goes to the graphics
// hardware as ETC2 data without decoding, anything else is decoded as PNG or JPEG. Class-wide
// members only. The work splits in two, so that the costly half leaves the main thread: Decode
// runs on any thread, Adopt makes the texture on the main thread without copying.
class SHAKAL {
public:
    // The container's magic and version, "PKM 20".
    static const std::array<std::uint8_t, 6> pkm;

    // What a texture store accepts, read on the main thread before decoding elsewhere, and
    // where the bytes of its destroyed pictures wait to be decoded into again (none: fresh ones).
    struct Limits {
        int maxTextureSize;
        std::uint64_t maxDecodePixels;
        std::shared_ptr<engine::gfx::ByteBufferPool> buffers;
    };
    // A picture ready to become a texture: RGBA8 pixels or ETC2 blocks.
    struct Decoded {
        int width = 0;
        int height = 0;
        engine::gfx::TextureFormat format = engine::gfx::TextureFormat::RGBA8;
        std::vector<std::uint8_t> bytes;
    };

    // Main thread only.
    static Limits LimitsOf(const engine::gfx::TextureStore& store);
    // Any thread: touches nothing but its arguments. Throws what CreateTexture throws.
    static Decoded Decode(std::span<const std::uint8_t> data, const Limits& limits);
    // Main thread only: a new texture owned by the caller, holding the decoded bytes.
    static engine::gfx::TextureRef Adopt(engine::gfx::TextureStore& store, Decoded picture);

    // A new texture owned by the caller, or an empty reference when `data` is absent.
    // Throws std::out_of_range for a container shorter than its 16-byte header,
    // std::invalid_argument for a container whose size is outside 1..the store's maximum or
    // whose data is shorter than that size needs, and std::invalid_argument
    // "Unsupported texture format" for bytes that are neither a container nor a decodable
    // image (the decoder's reason is nested in it).
    static engine::gfx::TextureRef CreateTexture(engine::gfx::TextureStore& store,
                                                 const std::vector<std::uint8_t>* data);
    // The same with the engine's texture store.
    static engine::gfx::TextureRef CreateTexture(engine::Engine& engine, const std::vector<std::uint8_t>* data);

    SHAKAL() = delete;
};
