#pragma once

#include "tools/sample_content/Canvas.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tools::sample_content {

// A small ETC encoder for the sample pictures: colour blocks in the ETC1 modes (individual
// and differential), which are valid ETC2 RGB8, and EAC alpha blocks for ETC2 RGBA8.
// Blocks are 8 bytes, big-endian, in row order of 4 x 4 pixel blocks.
class EtcEncoder {
public:
    using Block = std::array<std::uint8_t, 8>;
    using Pixels = std::array<Rgba, 16>;  // row by row

    static Block EncodeColourBlock(const Pixels& pixels);
    static Block EncodeAlphaBlock(const Pixels& pixels);
    static std::array<std::uint8_t, 16> DecodeAlphaBlock(const Block& block);

    // The whole canvas; its width and height must be multiples of 4.
    static std::vector<std::uint8_t> EncodeRgb(const Canvas& canvas);
    // Each block's EAC alpha block followed by its colour block.
    static std::vector<std::uint8_t> EncodeRgbaEac(const Canvas& canvas);

    // A PKM 2.0 container: "PKM 20", data type, extended then source size, all big-endian.
    static constexpr std::uint16_t PkmEtc2Rgb = 1;
    static constexpr std::uint16_t PkmEtc2RgbaEac = 3;
    static std::vector<std::uint8_t> WrapPkm(std::uint16_t dataType, int width, int height,
                                             const std::vector<std::uint8_t>& data);
};

}  // namespace tools::sample_content
