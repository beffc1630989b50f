#pragma once

#include "engine/gfx/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::gfx {

// PNG bytes of an RGBA8 image. Throws std::invalid_argument for an empty or inconsistent image.
std::vector<std::uint8_t> EncodePng(const Image& image);

// Writes the PNG to a temporary file in the same folder and renames it into place, so a
// crash never leaves half a picture at path. Throws std::runtime_error when the file cannot
// be written.
void WritePngFile(const std::string& path, const Image& image);

}  // namespace engine::gfx
