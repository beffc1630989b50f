#pragma once

#include <cstddef>
#include <string_view>

namespace engine::gfx {

// RGBA8 and R8 are pixels in rows, top row first; the ETC2 formats are 4x4 blocks in rows,
// top-left block first, exactly as a PKM file stores them. R8 is for glyph atlases: it
// samples as white with the red channel as alpha.
enum class TextureFormat {
    RGBA8,
    ETC2_RGB8,
    ETC2_RGBA8,
    R8,
};

// "RGBA8", "ETC2_RGB8", "ETC2_RGBA8", "R8".
std::string_view TextureFormatName(TextureFormat format);

bool IsCompressed(TextureFormat format);

// The number of bytes a width x height image of this format needs (whole blocks for ETC2).
// Throws std::invalid_argument for a size that is not positive.
std::size_t TextureDataSize(TextureFormat format, int width, int height);

}  // namespace engine::gfx
