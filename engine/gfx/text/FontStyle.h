/*
 * Gives the font styles, whose values index FontLibrary's faces, and their count, which must match
 * the list.
 */
#pragma once

#include <cstdint>

namespace engine::gfx {

enum class FontStyle : std::uint8_t {
    Normal,
    Bold,
};

inline constexpr int FontStyleCount = 2;

}  // namespace engine::gfx
