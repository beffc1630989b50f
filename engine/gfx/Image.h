#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::gfx {

// An RGBA8 picture in memory, straight (not premultiplied) alpha, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::array<std::uint8_t, 4> PixelAt(int x, int y) const {
        std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        return {pixels.at(at), pixels.at(at + 1), pixels.at(at + 2), pixels.at(at + 3)};
    }
};

}  // namespace engine::gfx
