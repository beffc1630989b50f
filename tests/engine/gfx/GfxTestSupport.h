#pragma once

#include "engine/gfx/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::gfx::test {

// Fixture images made here, with encoders independent of the decoders under test.
Image Gradient(int width, int height);
std::vector<std::uint8_t> EncodePngFixture(const Image& image);
std::vector<std::uint8_t> EncodeJpegFixture(const Image& image, int quality = 95);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder under the build tree for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

// The environment's settings of the GL driver's shader cache, all cleared here and put back as
// they were when the object goes.
class ShaderCacheSettings {
public:
    ShaderCacheSettings();
    ~ShaderCacheSettings();
    ShaderCacheSettings(const ShaderCacheSettings&) = delete;
    ShaderCacheSettings& operator=(const ShaderCacheSettings&) = delete;
    // Clears them all again.
    void Clear();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

// Runs a command line; true when it exits 0 (etc1tool exits 0 on errors too: check its output).
bool Run(const std::string& command);

// ETC1 blocks of image, encoded by etc1tool through a PKM file in dir.
std::vector<std::uint8_t> Etc1Encode(const TempDir& dir, const Image& image);
// etc1tool's own decoding of the same blocks.
Image Etc1Decode(const TempDir& dir, int width, int height, const std::vector<std::uint8_t>& blocks);

// Largest per-channel difference between two images of the same size.
int MaxDifference(const Image& a, const Image& b);

}  // namespace engine::gfx::test
