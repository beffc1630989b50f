/*
 * Reads back pictures with libpng, TurboJPEG and the etc1tool program, reporting data that cannot
 * be decoded as an empty optional. ETC colour blocks take the longest path: they are written as a
 * PKM file to the scratch folder, a child process turns that into a PNG, and DecodePng reads the
 * result.
 */
#include "tests/tools/sample_content/PictureFiles.h"

#include "tests/tools/harness/ChildProcess.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>

namespace tools::testing {

// A file that cannot be opened gives an empty vector, which the decoders below then reject.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<DecodedPicture> DecodePng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // The format must be set before PNG_IMAGE_SIZE, which derives the byte count from it: 4 bytes
    // per pixel here. The row stride of 0 passed below means packed rows.
    image.format = PNG_FORMAT_RGBA;
    DecodedPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return std::nullopt;
    return picture;
}

std::optional<std::pair<int, int>> JpegSize(const std::vector<std::uint8_t>& bytes) {
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    int status = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace);
    tjDestroy(handle);
    if (status != 0) return std::nullopt;
    return std::pair(width, height);
}

// Bytes 01 02 give 258. at() throws when the data is too short.
int BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return (bytes.at(offset) << 8) | bytes.at(offset + 1);
}

std::optional<DecodedPicture> DecodeColourBlocksWithReferenceTool(const std::vector<std::uint8_t>& blocks, int width,
                                                                  int height, const std::filesystem::path& scratch) {
    const std::string tool = MODSHELF_ETC1TOOL;
    if (tool.empty()) {
        ADD_FAILURE() << "etc1tool was not found when the build was configured; scripts/install-deps.sh installs it";
        return std::nullopt;
    }
    // Version 10 and type 0, then the size twice: padded size and source size are written as
    // equal, so the caller must pass multiples of 4.
    std::vector<std::uint8_t> pkm = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    for (int value : {width, height, width, height}) {
        pkm.push_back(static_cast<std::uint8_t>(value >> 8));
        pkm.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    pkm.insert(pkm.end(), blocks.begin(), blocks.end());
    std::filesystem::path input = scratch / "blocks.pkm";
    std::filesystem::path output = scratch / "blocks.png";
    // An output left by an earlier call would otherwise pass the existence test below.
    std::filesystem::remove(output);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(pkm.data()), static_cast<std::streamsize>(pkm.size()));

    ChildProcess decode({tool, "--decode", input.string(), "-o", output.string()}, scratch / "etc1tool.err");
    // Draining stdout first keeps the tool from blocking on a full pipe while Wait polls.
    decode.ReadAll(std::chrono::seconds(60));
    decode.Wait(std::chrono::seconds(60));
    // The tool exits 0 even when it fails: only its output tells.
    if (!std::filesystem::exists(output)) {
        ADD_FAILURE() << "etc1tool wrote no picture";
        return std::nullopt;
    }
    return DecodePng(ReadBytes(output));
}

}  // namespace tools::testing
