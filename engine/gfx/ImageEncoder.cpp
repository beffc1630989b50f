/*
 * Encodes an RGBA8 image as PNG in memory, then writes it to disk through a temporary file.
 * Encoding finishes before any file is opened, so a bad image leaves the disk untouched. The
 * target path changes only in the final rename, after the data has been flushed and synced.
 */
#include "engine/gfx/ImageEncoder.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace engine::gfx {

namespace {

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image) {
    // The encoder reads straight from the vector, so its length must match exactly: a 2x3 image
    // needs 24 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw std::invalid_argument("EncodePng needs an RGBA8 image whose pixels match its size");
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw std::runtime_error("Out of memory creating a PNG encoder");
    // Must be set before encoding, or there is no buffer to fetch afterwards.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width);
    header.height = static_cast<std::uint32_t>(image.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int error = spng_set_ihdr(ctx.get(), &header);
    // SPNG_FMT_PNG says the pixels are already laid out as the header describes, and FINALIZE
    // writes the closing chunk.
    if (error == 0)
        error =
            spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (error != 0) throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(error));
    std::size_t size = 0;
    // Ownership passes to the caller here, hence the copy and the free below.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!buffer) throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(error));
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    std::free(buffer);
    return png;
}

void WritePngFile(const std::string& path, const Image& image) {
    std::vector<std::uint8_t> png = EncodePng(image);
    // The process id keeps two processes from sharing a temporary, and staying beside the target
    // keeps the rename within one directory.
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) throw std::runtime_error("Cannot write " + temporary + ": " + std::strerror(errno));
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The call stands left of `&&` so that it runs even after an earlier failure; the close below
    // relies on this too.
    written = std::fflush(file) == 0 && written;
    written = ::fsync(::fileno(file)) == 0 && written;
    int saved = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot write " + temporary + ": " + std::strerror(saved));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept before the cleanup, since remove may overwrite errno.
        saved = errno;
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot rename " + temporary + " to " + path + ": " + std::strerror(saved));
    }
}

}  // namespace engine::gfx
