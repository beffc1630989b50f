#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools::testing {

// A decoded picture: RGBA, rows top to bottom.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
std::optional<DecodedPicture> DecodePng(const std::vector<std::uint8_t>& bytes);
// Width and height from a JPEG's header.
std::optional<std::pair<int, int>> JpegSize(const std::vector<std::uint8_t>& bytes);
int BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// Decodes ETC1-mode colour blocks with the reference tool (etc1tool): they are wrapped in a
// PKM 1.0 container, which is what the tool reads. Fails the calling test when the tool is
// missing or writes nothing.
std::optional<DecodedPicture> DecodeColourBlocksWithReferenceTool(const std::vector<std::uint8_t>& blocks, int width,
                                                                  int height, const std::filesystem::path& scratch);

}  // namespace tools::testing
