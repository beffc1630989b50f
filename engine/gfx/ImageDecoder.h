#pragma once

#include "engine/gfx/Image.h"

#include <cstdint>
#include <span>

namespace engine::gfx {

class ByteBufferPool;

enum class ImageKind {
    Unknown,
    Png,
    Jpeg,
};

struct ImageHeader {
    ImageKind kind = ImageKind::Unknown;
    int width = 0;
    int height = 0;
};

// By the magic bytes alone.
ImageKind DetectImageKind(std::span<const std::uint8_t> bytes);

// Reads only the header. Throws std::invalid_argument:
//   "Unsupported image format: neither PNG nor JPEG" for other bytes (empty ones too),
//   "Corrupt PNG header: ..." / "Corrupt JPEG header: ..." when the header cannot be read.
ImageHeader ReadImageHeader(std::span<const std::uint8_t> bytes);

// Decodes PNG or JPEG into RGBA8 (grey, palette, 16-bit and transparency-chunk PNGs included).
// The header is checked first: more than maxPixels pixels throws std::invalid_argument
// "Image of WxH pixels exceeds the decode limit of N pixels" before any pixel is decoded.
// Truncated or corrupt data throws std::invalid_argument "Corrupt PNG data: ..." or
// "Corrupt JPEG data: ..."; JPEG warnings (such as a premature end) count as corruption.
Image DecodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels);
// The same, decoding into a buffer taken from `buffers` (when not null).
Image DecodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels, ByteBufferPool* buffers);

}  // namespace engine::gfx
