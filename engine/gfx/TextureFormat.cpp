/*
 * Describes each pixel format by its name, whether it is compressed and its size in bytes. A value
 * outside the enum falls out of the switches: the name becomes "unknown", while the size throws.
 */
#include "engine/gfx/TextureFormat.h"

#include <stdexcept>
#include <string>

namespace engine::gfx {

std::string_view TextureFormatName(TextureFormat format) {
    switch (format) {
        case TextureFormat::RGBA8:
            return "RGBA8";
        case TextureFormat::ETC2_RGB8:
            return "ETC2_RGB8";
        case TextureFormat::ETC2_RGBA8:
            return "ETC2_RGBA8";
        case TextureFormat::R8:
            return "R8";
    }
    return "unknown";
}

bool IsCompressed(TextureFormat format) {
    return format == TextureFormat::ETC2_RGB8 || format == TextureFormat::ETC2_RGBA8;
}

std::size_t TextureDataSize(TextureFormat format, int width, int height) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Texture size must be positive, got " + std::to_string(width) + "x" +
                                    std::to_string(height));
    // Widened before multiplying, because 32768 x 32768 x 4 is already past the range of a 32-bit
    // int.
    auto w = static_cast<std::size_t>(width);
    auto h = static_cast<std::size_t>(height);
    switch (format) {
        case TextureFormat::RGBA8:
            return w * h * 4;
        case TextureFormat::R8:
            return w * h;
        case TextureFormat::ETC2_RGB8:
            // Adding 3 rounds up to whole blocks: 5x4 pixels take 2x1 blocks, 16 bytes here and 32
            // for ETC2_RGBA8.
            return ((w + 3) / 4) * ((h + 3) / 4) * 8;
        case TextureFormat::ETC2_RGBA8:
            return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    }
    throw std::invalid_argument("Unknown texture format");
}

}  // namespace engine::gfx
