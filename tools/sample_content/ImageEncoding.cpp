/*
 * Turns a canvas into PNG or JPEG bytes in memory, with the pixels copied out first in the layout
 * the chosen library call expects. PNG uses libpng's simplified API in two passes, one for the
 * size and one for the data. JPEG lets TurboJPEG allocate the output, which is copied into a
 * vector and then released. Failures in either library become std::runtime_error.
 */
#include "tools/sample_content/ImageEncoding.h"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tools::sample_content {

std::vector<std::uint8_t> EncodePng(const Canvas& canvas, PngChannels channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.Width());
    image.height = static_cast<png_uint_32>(canvas.Height());
    image.format = channels == PngChannels::Rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;

    // The buffer must match image.format: four bytes per pixel for RGBA, three for RGB. Without
    // alpha the canvas is flattened over black.
    std::vector<std::uint8_t> source = channels == PngChannels::Rgba ? canvas.Pixels() : canvas.Rgb({0, 0, 0, 255});
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The row stride of 0 means tightly
    // packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, source.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    // The second call stores the length really written in size, so the vector is cut to it.
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> EncodeJpeg(const Canvas& canvas, int quality, Rgba background) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    if (!handle) throw std::runtime_error("TurboJPEG did not start");
    std::vector<std::uint8_t> rgb = canvas.Rgb(background);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // A null output with size 0 makes TurboJPEG allocate the buffer, so both paths below must call
    // tjFree. The pitch of 0 means rows of width times 3 bytes.
    if (tjCompress2(handle.get(), rgb.data(), canvas.Width(), 0, canvas.Height(), TJPF_RGB, &output, &size, TJSAMP_420,
                    quality, TJFLAG_ACCURATEDCT) != 0) {
        // The text is copied into a string before the handle that owns it is destroyed by the
        // throw.
        std::string message = tjGetErrorStr2(handle.get());
        tjFree(output);
        throw std::runtime_error("JPEG encoding failed: " + message);
    }
    std::vector<std::uint8_t> bytes(output, output + size);
    tjFree(output);
    return bytes;
}

}  // namespace tools::sample_content
