#pragma once

#include "engine/gfx/Image.h"
#include "engine/gfx/TextureFormat.h"

#include <cstdint>
#include <span>

namespace engine::gfx {

// Decodes ETC2 RGB8 (ETC1 included) or ETC2 RGBA8 with EAC alpha in software, to compare a
// frame read back from GL with what the data holds, or to show compressed data with no GL.
// Throws std::invalid_argument for another format, a size that is not positive or too little data.
Image DecodeEtc2(TextureFormat format, int width, int height, std::span<const std::uint8_t> data);

}  // namespace engine::gfx
