/*
 * Keeps a texture's pixels on the CPU and notes what its GL object still lacks; no GL call is made
 * here. SetFilter and WritePixels leave behind a flag and a row range, which NeedsUpload reads.
 * Destroy empties the record but does not free it, and from then on WritePixels and ToRgba8 throw.
 */
#include "engine/gfx/Texture.h"

#include "engine/gfx/Etc2Decoder.h"
#include "engine/gfx/TextureStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine::gfx {

Texture::Texture(TextureStore& store, std::uint64_t id, int width, int height, TextureFormat format,
                 std::vector<std::uint8_t> bytes)
    : _store(&store), _id(id), _width(width), _height(height), _format(format), _bytes(std::move(bytes)) {}

Texture::~Texture() = default;

void Texture::Destroy() {
    if (_destroyed) return;
    _destroyed = true;
    // The store is told before the bytes go, so ByteSize still gives the full size during this
    // call. _destroyed is already set, so a nested Destroy returns at once.
    if (_store) _store->OnDestroy(*this);
    _bytes.clear();
    // clear alone keeps the capacity, which would stay allocated for as long as a handle keeps the
    // record.
    _bytes.shrink_to_fit();
}

void Texture::SetFilter(TextureFilter filter) {
    if (filter == _filter) return;
    _filter = filter;
    _gpuParamsDirty = true;
}

void Texture::WritePixels(int x, int y, int width, int height, std::span<const std::uint8_t> pixels) {
    if (_destroyed) throw std::logic_error("WritePixels on a destroyed texture");
    if (IsCompressed(_format))
        throw std::invalid_argument("WritePixels needs an RGBA8 or R8 texture, this one is " +
                                    std::string(TextureFormatName(_format)));
    // Subtracting from the texture's size avoids the overflow that x + width could cause. In a 64
    // wide texture a 16 wide rectangle may start at x = 48 at most.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > _width - width || y > _height - height)
        throw std::out_of_range("WritePixels rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                                std::to_string(width) + "x" + std::to_string(height) + " lies outside the " +
                                std::to_string(_width) + "x" + std::to_string(_height) + " texture");
    std::size_t pixelSize = _format == TextureFormat::RGBA8 ? 4 : 1;
    std::size_t rowBytes = static_cast<std::size_t>(width) * pixelSize;
    if (pixels.size() != rowBytes * static_cast<std::size_t>(height))
        throw std::invalid_argument("WritePixels needs " + std::to_string(rowBytes * height) + " bytes, got " +
                                    std::to_string(pixels.size()));
    std::size_t stride = static_cast<std::size_t>(_width) * pixelSize;
    for (int row = 0; row < height; ++row)
        std::memcpy(_bytes.data() + (static_cast<std::size_t>(y + row) * stride) + x * pixelSize,
                    pixels.data() + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    // Equal bounds mean no rows are waiting; merging with them would drag the top to a stale row.
    if (_dirtyTop == _dirtyBottom) {
        _dirtyTop = y;
        _dirtyBottom = y + height;
    } else {
        // One range covers all waiting writes, gaps included: rows [2, 4) and then [10, 12) give
        // [2, 12).
        _dirtyTop = std::min(_dirtyTop, y);
        _dirtyBottom = std::max(_dirtyBottom, y + height);
    }
}

Image Texture::ToRgba8() const {
    if (_destroyed) throw std::runtime_error("ToRgba8 on a destroyed texture");
    switch (_format) {
        case TextureFormat::RGBA8:
            return Image{_width, _height, _bytes};
        case TextureFormat::R8: {
            Image image{_width, _height, std::vector<std::uint8_t>(_bytes.size() * 4, 255)};
            // The image starts as all 255, so only alpha is written: a byte of 128 becomes 255,
            // 255, 255, 128.
            for (std::size_t i = 0; i < _bytes.size(); ++i) image.pixels[i * 4 + 3] = _bytes[i];
            return image;
        }
        case TextureFormat::ETC2_RGB8:
        case TextureFormat::ETC2_RGBA8:
            return DecodeEtc2(_format, _width, _height, _bytes);
    }
    throw std::logic_error("Unknown texture format");
}

}  // namespace engine::gfx
