#pragma once

#include "tools/sample_content/Canvas.h"

#include <cstdint>
#include <vector>

namespace tools::sample_content {

enum class PngChannels : std::uint8_t { Rgb, Rgba };

// Throws std::runtime_error when the encoder fails.
std::vector<std::uint8_t> EncodePng(const Canvas& canvas, PngChannels channels);
// JPEG has no alpha: the canvas is composited over `background` first.
std::vector<std::uint8_t> EncodeJpeg(const Canvas& canvas, int quality, Rgba background);

}  // namespace tools::sample_content
