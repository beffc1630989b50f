/*
 * Makes reference images and files for the graphics tests with libpng, TurboJPEG and the external
 * etc1tool. The ETC1 helpers exchange data with etc1tool through files in a TempDir, reusing the
 * PNG encoder and the file helpers here. Two classes guard state outside the test by scope: one
 * owns a folder, the other saves, clears and restores environment variables. Errors are thrown as
 * std::runtime_error, except that Run reports its result as a bool.
 */
#include "GfxTestSupport.h"

#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace engine::gfx::test {

Image Gradient(int width, int height) {
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // The divisor is at least 1, so a one-pixel side gives 0 instead of dividing by zero.
            // At width 37, x = 1 gives 255 / 36 = 7 and x = 36 gives 255.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            // Neighbours differ by 160 in blue, so a shift by a single pixel shows up in a
            // comparison.
            p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40);
            p[3] = 255;
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodePngFixture(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call writes the bytes
    // and sets size to what it wrote.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
        throw std::runtime_error(png.message);
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> EncodeJpegFixture(const Image& image, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A null jpeg pointer makes TurboJPEG allocate the output, which is why tjFree must release
    // it. 4:4:4 sampling keeps colour at full resolution, and alpha is dropped.
    int result = tjCompress2(handle, image.pixels.data(), image.width, image.width * 4, image.height, TJPF_RGBA, &jpeg,
                             &size, TJSAMP_444, quality, 0);
    std::vector<std::uint8_t> bytes;
    if (result == 0) bytes.assign(jpeg, jpeg + size);
    // Both resources are released before the throw below, so a failed encode leaks nothing.
    tjFree(jpeg);
    tjDestroy(handle);
    if (result != 0) throw std::runtime_error("JPEG fixture encoding failed");
    return bytes;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
    const char* base = std::getenv("MODSHELF_BINARY_DIR");
    std::filesystem::path root =
        base ? std::filesystem::path(base) / "test-tmp" : std::filesystem::temp_directory_path();
    // This is null when no test is running, and the folder is then named after "gfx".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "gfx";
    // Parameterized tests have slashes in their names, which would otherwise become nested
    // folders.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps parallel runs apart. Two TempDirs in one test get the same path, and
    // the second empties the first.
    _path = root / ("gfx-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(_path);
    std::filesystem::create_directories(_path);
}

TempDir::~TempDir() {
    // The overload with an error code does not throw, which matters because an exception leaving a
    // destructor ends the program.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

namespace {

// HOME and XDG_CACHE_HOME are here because Mesa derives its default cache folder from them. Saving
// and clearing both walk this list, so a new name needs adding only here.
constexpr const char* kShaderCacheSettings[] = {
    "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
    "MESA_GLSL_CACHE_DIR",       "XDG_CACHE_HOME",          "HOME"};

}  // namespace

ShaderCacheSettings::ShaderCacheSettings() {
    for (const char* name : kShaderCacheSettings) {
        const char* value = std::getenv(name);
        // An empty optional marks a variable that was not set, as distinct from one set to an
        // empty string; the destructor unsets the former.
        _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    Clear();
}

ShaderCacheSettings::~ShaderCacheSettings() {
    for (const auto& [name, value] : _saved)
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
}

void ShaderCacheSettings::Clear() {
    for (const char* name : kShaderCacheSettings) unsetenv(name);
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::uint8_t> Etc1Encode(const TempDir& dir, const Image& image) {
    auto png = dir.Path() / "source.png";
    auto pkm = dir.Path() / "source.pkm";
    WriteFile(png, EncodePngFixture(image));
    Run("etc1tool '" + png.string() + "' --encode -o '" + pkm.string() + "'");
    if (!std::filesystem::exists(pkm)) throw std::runtime_error("etc1tool wrote no " + pkm.string());
    std::vector<std::uint8_t> file = ReadFile(pkm);
    // A PKM file starts with a 16-byte header, and the blocks follow it.
    if (file.size() < 16) throw std::runtime_error("etc1tool wrote a short PKM");
    return {file.begin() + 16, file.end()};
}

Image Etc1Decode(const TempDir& dir, int width, int height, const std::vector<std::uint8_t>& blocks) {
    // etc1tool reads PKM version 10 only.
    auto be16 = [](std::vector<std::uint8_t>& out, int value) {
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    };
    std::vector<std::uint8_t> pkm{'P', 'K', 'M', ' ', '1', '0', 0, 0};
    // The header holds the size rounded up to whole 4 x 4 blocks, then the real size, all
    // big-endian. A width of 30 gives (30 + 3) / 4 * 4 = 32.
    be16(pkm, (width + 3) / 4 * 4);
    be16(pkm, (height + 3) / 4 * 4);
    be16(pkm, width);
    be16(pkm, height);
    pkm.insert(pkm.end(), blocks.begin(), blocks.end());
    auto in = dir.Path() / "decode.pkm";
    auto out = dir.Path() / "decoded.png";
    WriteFile(in, pkm);
    Run("etc1tool '" + in.string() + "' --decode -o '" + out.string() + "'");
    if (!std::filesystem::exists(out)) throw std::runtime_error("etc1tool wrote no " + out.string());
    std::vector<std::uint8_t> file = ReadFile(out);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) throw std::runtime_error(png.message);
    // The format is chosen after the header is read and before PNG_IMAGE_SIZE, which computes the
    // buffer size from it.
    png.format = PNG_FORMAT_RGBA;
    Image image{static_cast<int>(png.width), static_cast<int>(png.height),
                std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) throw std::runtime_error(png.message);
    return image;
}

int MaxDifference(const Image& a, const Image& b) {
    // Channels differ by at most 255, so 256 fails whatever tolerance a caller allows.
    if (a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i])));
    return worst;
}

}  // namespace engine::gfx::test
