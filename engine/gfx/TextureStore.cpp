/*
 * Creates textures, tracks the live ones and retires them in two steps. The creation calls check
 * their input, then go through Add, which fills in the record, updates the totals and returns the
 * first handle. Destruction ends in OnDestroy, which undoes that bookkeeping and moves the record
 * from _live to _destroyed, where it stays until FreeDestroyed finds it without holders.
 * _liveBytes, the counters and each texture's _liveIndex must change together with _live.
 */
#include "engine/gfx/TextureStore.h"

#include "engine/core/FrameCounters.h"
#include "engine/gfx/ByteBufferPool.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/Texture.h"

#include <stdexcept>
#include <string>

namespace engine::gfx {

TextureStore::TextureStore() : _pictureBytes(std::make_shared<ByteBufferPool>()) {}

TextureStore::~TextureStore() {
    // Nothing is decoded for this store any more: its textures' bytes are freed.
    _pictureBytes.reset();
    while (!_live.empty()) _live.back()->Destroy();
    for (auto& texture : _destroyed) {
        // A record that handles still hold is released from its unique_ptr and left to the last
        // handle, with no store to point back to. The others are freed with the vector.
        if (texture->_holders > 0) {
            texture->_store = nullptr;
            (void)texture.release();
        }
    }
}

TextureRef TextureStore::CreateFromEncoded(std::span<const std::uint8_t> encoded) {
    _mainThread.Check("TextureStore::CreateFromEncoded");
    Image image = DecodeImage(encoded, _maxDecodePixels, _pictureBytes.get());
    // The decoder's limit is on total pixels, this one on each side: at the defaults a 20000x100
    // image is within the first and is rejected here.
    ValidateSize(image.width, image.height);
    return Add(image.width, image.height, TextureFormat::RGBA8, std::move(image.pixels), Kind::Picture);
}

TextureRef TextureStore::CreateCompressed(int width, int height, TextureFormat format,
                                          std::span<const std::uint8_t> data) {
    _mainThread.Check("TextureStore::CreateCompressed");
    if (!IsCompressed(format))
        throw std::invalid_argument("CreateCompressed takes ETC2_RGB8 or ETC2_RGBA8, got " +
                                    std::string(TextureFormatName(format)));
    ValidateSize(width, height);
    // Partial blocks count whole: a 5x5 ETC2_RGB8 image takes 2x2 blocks of 8 bytes, 32 in all,
    // and from a 40-byte span the last 8 are dropped.
    std::size_t needed = TextureDataSize(format, width, height);
    if (data.size() < needed)
        throw std::invalid_argument(std::string(TextureFormatName(format)) + " data for " + std::to_string(width) +
                                    "x" + std::to_string(height) + " needs " + std::to_string(needed) + " bytes, got " +
                                    std::to_string(data.size()));
    return Add(width, height, format, std::vector<std::uint8_t>(data.begin(), data.begin() + needed), Kind::Picture);
}

TextureRef TextureStore::Adopt(int width, int height, TextureFormat format, std::vector<std::uint8_t> bytes) {
    _mainThread.Check("TextureStore::Adopt");
    ValidateSize(width, height);
    std::size_t needed = TextureDataSize(format, width, height);
    // The vector is kept whole rather than trimmed, so a surplus is refused as well as a shortage.
    if (bytes.size() != needed)
        throw std::invalid_argument(std::string(TextureFormatName(format)) + " data for " + std::to_string(width) +
                                    "x" + std::to_string(height) + " is " + std::to_string(needed) + " bytes, got " +
                                    std::to_string(bytes.size()));
    return Add(width, height, format, std::move(bytes), Kind::Picture);
}

TextureRef TextureStore::CreatePixels(int width, int height, TextureFormat format,
                                      std::span<const std::uint8_t> pixels) {
    _mainThread.Check("TextureStore::CreatePixels");
    if (format != TextureFormat::RGBA8 && format != TextureFormat::R8)
        throw std::invalid_argument("CreatePixels takes RGBA8 or R8, got " + std::string(TextureFormatName(format)));
    ValidateSize(width, height);
    std::size_t needed = TextureDataSize(format, width, height);
    if (pixels.size() != needed)
        throw std::invalid_argument(std::string(TextureFormatName(format)) + " pixels for " + std::to_string(width) +
                                    "x" + std::to_string(height) + " are " + std::to_string(needed) + " bytes, got " +
                                    std::to_string(pixels.size()));
    // The default Kind::Pixels keeps this texture out of the picture counters, and its bytes out
    // of the pool when it is destroyed.
    return Add(width, height, format, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

TextureRef TextureStore::CreatePixels(Image image) {
    _mainThread.Check("TextureStore::CreatePixels");
    ValidateSize(image.width, image.height);
    if (image.pixels.size() != TextureDataSize(TextureFormat::RGBA8, image.width, image.height))
        throw std::invalid_argument("Image pixels do not match its size");
    return Add(image.width, image.height, TextureFormat::RGBA8, std::move(image.pixels));
}

std::size_t TextureStore::UnloadUnused() {
    _mainThread.Check("TextureStore::UnloadUnused");
    std::size_t count = 0;
    // Backwards, because Destroy moves the last live texture into the freed place.
    for (std::size_t i = _live.size(); i-- > 0;) {
        // With A, B, C live and only B held, this destroys C, passes B, then destroys A. Going
        // forwards, C would move into A's place and be skipped.
        if (_live[i]->_holders == 0) {
            _live[i]->Destroy();
            ++count;
        }
    }
    return count;
}

void TextureStore::FreeDestroyed() {
    _mainThread.Check("TextureStore::FreeDestroyed");
    std::erase_if(_destroyed, [](const std::unique_ptr<Texture>& texture) { return texture->_holders == 0; });
}

// A snapshot of raw pointers, which do not count as holders. The order is not that of creation
// once a destroy has filled a gap from the end.
std::vector<Texture*> TextureStore::LiveTextures() const {
    std::vector<Texture*> textures;
    textures.reserve(_live.size());
    for (const auto& texture : _live) textures.push_back(texture.get());
    return textures;
}

void TextureStore::SetMaxTextureSize(int size) {
    if (size <= 0) throw std::invalid_argument("Maximum texture size must be positive");
    _maxTextureSize = size;
}

// Moves the living pictures from the old counters to the new: with three alive, the old lose 3 and
// the new gain 3, while pictureCreations stays put. The destructor still writes to the counters,
// so they must outlive the store or be replaced with null first.
void TextureStore::SetCounters(FrameCounters* counters) {
    if (_counters) _counters->picturesAlive -= PictureCount();
    _counters = counters;
    if (_counters) _counters->picturesAlive += PictureCount();
}

std::int64_t TextureStore::PictureCount() const {
    std::int64_t count = 0;
    for (const auto& texture : _live) count += texture->_picture ? 1 : 0;
    return count;
}

TextureRef TextureStore::Add(int width, int height, TextureFormat format, std::vector<std::uint8_t> bytes, Kind kind) {
    std::unique_ptr<Texture> texture(new Texture(*this, _nextId++, width, height, format, std::move(bytes)));
    texture->_picture = kind == Kind::Picture;
    if (texture->_picture && _counters) {
        ++_counters->pictureCreations;
        ++_counters->picturesAlive;
    }
    // The place push_back is about to give it; OnDestroy relies on _live[i]->_liveIndex being i to
    // find a texture without a search.
    texture->_liveIndex = _live.size();
    _liveBytes += texture->_bytes.size();
    // Taken while the unique_ptr still owns the record, since the move below leaves it null.
    TextureRef ref(*texture);
    _live.push_back(std::move(texture));
    return ref;
}

void TextureStore::ValidateSize(int width, int height) const {
    if (width <= 0 || height <= 0 || width > _maxTextureSize || height > _maxTextureSize)
        throw std::invalid_argument("Texture width and height must be between 1 and " +
                                    std::to_string(_maxTextureSize) + ", got " + std::to_string(width) + "x" +
                                    std::to_string(height));
}

void TextureStore::OnDestroy(Texture& texture) {
    _mainThread.Check("Texture::Destroy");
    if (texture._gpuName != 0) {
        if (_releaseGpu) _releaseGpu(texture._gpuName);
        texture._gpuName = 0;
    }
    // Must come before Give, which may take the bytes and with them the size to subtract.
    _liveBytes -= texture._bytes.size();
    if (texture._picture && _counters) --_counters->picturesAlive;
    if (texture._picture && _pictureBytes) _pictureBytes->Give(std::move(texture._bytes));
    std::size_t index = texture._liveIndex;
    std::unique_ptr<Texture> owned = std::move(_live[index]);
    // The last texture fills the gap: destroying index 1 of 5 moves index 4 there and renumbers
    // it. When the destroyed one is itself last, its slot is already null and the renumbering
    // would dereference it.
    if (index + 1 != _live.size()) {
        _live[index] = std::move(_live.back());
        _live[index]->_liveIndex = index;
    }
    _live.pop_back();
    _destroyed.push_back(std::move(owned));
}

// Drops the GL names but leaves the textures live. Zeroing each name keeps a later OnDestroy from
// releasing it again.
void TextureStore::ReleaseGpuObjects() {
    for (auto& texture : _live) {
        if (texture->_gpuName != 0 && _releaseGpu) _releaseGpu(texture->_gpuName);
        texture->_gpuName = 0;
    }
}

}  // namespace engine::gfx
