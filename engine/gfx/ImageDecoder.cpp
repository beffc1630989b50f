/*
 * Turns PNG or JPEG bytes into RGBA8 pixels with libspng and TurboJPEG, or reports just their
 * size. Both public paths pick the format from the leading bytes, then open a library context that
 * has already parsed the header. Decoding goes on with that same context: limit check, buffer,
 * pixels, in that order, so an oversized picture is refused before its pixel memory is requested.
 * Contexts sit in owning pointers, so a throw at any step releases them.
 */
#include "engine/gfx/ImageDecoder.h"

#include "engine/gfx/ByteBufferPool.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace engine::gfx {

namespace {

constexpr std::uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegDeleter>;

// Returns a context with its header parsed, ready to decode from. The context reads from the
// caller's memory rather than a copy, so `bytes` must outlive it.
SpngContext OpenPng(std::span<const std::uint8_t> bytes, spng_ihdr& header) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) throw std::runtime_error("Out of memory creating a PNG decoder");
    // Ancillary chunks we never read must not make us hold a lot of memory.
    spng_set_chunk_limits(ctx.get(), 1u << 20, 8u << 20);
    // A checksum mismatch in a critical chunk fails the decode, while a damaged ancillary chunk is
    // dropped and the picture still decodes.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (error == 0) error = spng_get_ihdr(ctx.get(), &header);
    if (error != 0) throw std::invalid_argument(std::string("Corrupt PNG header: ") + spng_strerror(error));
    return ctx;
}

TurboJpegHandle OpenJpeg(std::span<const std::uint8_t> bytes, int& width, int& height) {
    TurboJpegHandle handle(tjInitDecompress());
    if (!handle) throw std::runtime_error("Cannot create a JPEG decoder");
    // The header call needs somewhere to put these two; the output is RGBA whatever they hold.
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0)
        throw std::invalid_argument(std::string("Corrupt JPEG header: ") + tjGetErrorStr2(handle.get()));
    return handle;
}

void CheckLimit(int width, int height, std::uint64_t maxPixels) {
    // Widened before multiplying: 65536x65536 is 4294967296, which would wrap to 0 in 32 bits and
    // pass any limit. A count equal to maxPixels is accepted.
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (width <= 0 || height <= 0 || pixels > maxPixels)
        throw std::invalid_argument("Image of " + std::to_string(width) + "x" + std::to_string(height) +
                                    " pixels exceeds the decode limit of " + std::to_string(maxPixels) + " pixels");
}

}  // namespace

ImageKind DetectImageKind(std::span<const std::uint8_t> bytes) {
    // The length is tested first, so empty or short input falls through to Unknown without being
    // read past its end.
    if (bytes.size() >= sizeof kPngMagic && std::memcmp(bytes.data(), kPngMagic, sizeof kPngMagic) == 0)
        return ImageKind::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageKind::Jpeg;
    return ImageKind::Unknown;
}

ImageHeader ReadImageHeader(std::span<const std::uint8_t> bytes) {
    switch (DetectImageKind(bytes)) {
        case ImageKind::Png: {
            spng_ihdr header{};
            // The returned context is dropped at once; only the filled-in header is needed.
            OpenPng(bytes, header);
            // PNG sizes are unsigned 32-bit and Image holds ints, so this must come before the
            // casts, which could otherwise turn negative.
            if (header.width > INT32_MAX || header.height > INT32_MAX)
                throw std::invalid_argument("Corrupt PNG header: size out of range");
            return {ImageKind::Png, static_cast<int>(header.width), static_cast<int>(header.height)};
        }
        case ImageKind::Jpeg: {
            int width = 0;
            int height = 0;
            OpenJpeg(bytes, width, height);
            return {ImageKind::Jpeg, width, height};
        }
        case ImageKind::Unknown:
            break;
    }
    throw std::invalid_argument("Unsupported image format: neither PNG nor JPEG");
}

Image DecodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    return DecodeImage(bytes, maxPixels, nullptr);
}

Image DecodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels, ByteBufferPool* buffers) {
    // Both formats get their pixel memory here: from the pool when there is one, otherwise a fresh
    // vector.
    auto buffer = [buffers](std::size_t size) {
        return buffers ? buffers->Take(size) : std::vector<std::uint8_t>(size);
    };
    switch (DetectImageKind(bytes)) {
        case ImageKind::Png: {
            spng_ihdr header{};
            SpngContext ctx = OpenPng(bytes, header);
            if (header.width > INT32_MAX || header.height > INT32_MAX)
                throw std::invalid_argument("Corrupt PNG header: size out of range");
            CheckLimit(static_cast<int>(header.width), static_cast<int>(header.height), maxPixels);
            std::size_t size = 0;
            int error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
            if (error != 0) throw std::invalid_argument(std::string("Corrupt PNG data: ") + spng_strerror(error));
            Image image{static_cast<int>(header.width), static_cast<int>(header.height), buffer(size)};
            // The TRNS flag turns a transparency chunk into alpha; without it those pixels would
            // come out opaque.
            error = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
            if (error != 0) throw std::invalid_argument(std::string("Corrupt PNG data: ") + spng_strerror(error));
            return image;
        }
        case ImageKind::Jpeg: {
            int width = 0;
            int height = 0;
            TurboJpegHandle handle = OpenJpeg(bytes, width, height);
            CheckLimit(width, height, maxPixels);
            // Four bytes a pixel with no row padding, matching the pitch of width * 4 below:
            // 100x50 takes 20000 bytes in rows of 400. The cast makes the whole product size_t.
            Image image{width, height, buffer(static_cast<std::size_t>(width) * height * 4)};
            if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), image.pixels.data(),
                              width, width * 4, height, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
                throw std::invalid_argument(std::string("Corrupt JPEG data: ") + tjGetErrorStr2(handle.get()));
            return image;
        }
        case ImageKind::Unknown:
            break;
    }
    throw std::invalid_argument("Unsupported image format: neither PNG nor JPEG");
}

}  // namespace engine::gfx
