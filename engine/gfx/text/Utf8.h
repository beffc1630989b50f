#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::gfx {

inline constexpr char32_t ReplacementCharacter = U'\uFFFD';

// Code points of a UTF-8 string with the byte offset each one starts at, so that
// glyphs can point back into the caller's text.
struct DecodedText {
    std::u32string codePoints;
    std::vector<std::uint32_t> byteOffsets;
};

// Never fails: every maximal ill-formed subsequence (stray continuation bytes, truncated
// sequences, overlong forms, surrogates, values above U+10FFFF) becomes one U+FFFD.
DecodedText DecodeUtf8(std::string_view text);

}  // namespace engine::gfx
