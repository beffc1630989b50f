#pragma once

#include "engine/core/MainThread.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureRef.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace engine {
struct FrameCounters;
}

namespace engine::gfx {

class ByteBufferPool;
class Texture;
struct Image;

// Owns every texture of one engine instance. Textures live until they are destroyed, one by
// one (Texture::Destroy) or by the sweep (UnloadUnused); a TextureRef only protects from the
// sweep. A destroyed texture's record is freed by FreeDestroyed, which the engine calls at the
// end of the frame, so raw Texture pointers in this frame's draw list stay valid until then.
// Main thread only.
class TextureStore {
public:
    static constexpr int kDefaultMaxTextureSize = 16384;
    static constexpr std::uint64_t kDefaultMaxDecodePixels = 8192ull * 8192ull;

    TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    // Destroys every texture; handles still held read empty.
    ~TextureStore();

    // Decodes PNG or JPEG bytes into an RGBA8 texture of the image's size. Throws
    // std::invalid_argument (see DecodeImage for the messages) for bytes that are not a whole
    // PNG or JPEG, or whose header claims more than MaxDecodePixels.
    TextureRef CreateFromEncoded(std::span<const std::uint8_t> encoded);

    // Raw ETC2 blocks, uploaded as they are with no mipmaps. format is ETC2_RGB8 or ETC2_RGBA8;
    // data needs at least ceil(w/4)*ceil(h/4)*8 (or 16) bytes, and only that many are kept.
    // Throws std::invalid_argument for another format, a size outside 1..MaxTextureSize, or
    // too little data.
    TextureRef CreateCompressed(int width, int height, TextureFormat format, std::span<const std::uint8_t> data);

    // Takes a picture's bytes made elsewhere (decoded on a worker thread, say) without copying
    // them, counted as a picture like CreateFromEncoded's: RGBA8 or R8 pixels, or ETC2 blocks,
    // exactly TextureDataSize(format, width, height) bytes.
    // Throws std::invalid_argument for a size outside 1..MaxTextureSize or another byte count.
    TextureRef Adopt(int width, int height, TextureFormat format, std::vector<std::uint8_t> bytes);

    // Uncompressed RGBA8 or R8 pixels, exactly width*height*(4 or 1) bytes.
    TextureRef CreatePixels(int width, int height, TextureFormat format, std::span<const std::uint8_t> pixels);
    TextureRef CreatePixels(Image image);

    // Destroys every live texture that no TextureRef holds; returns how many.
    std::size_t UnloadUnused();
    // Frees the records of destroyed textures that no handle holds any more.
    void FreeDestroyed();

    std::size_t LiveCount() const { return _live.size(); }
    // Sum of the CPU bytes of the live textures.
    std::size_t LiveBytes() const { return _liveBytes; }
    std::vector<Texture*> LiveTextures() const;

    // Picture textures made, uploaded and destroyed are counted here from now on (may be null).
    void SetCounters(FrameCounters* counters);
    FrameCounters* Counters() const { return _counters; }

    // The renderer lowers this to GL_MAX_TEXTURE_SIZE when a context exists.
    int MaxTextureSize() const { return _maxTextureSize; }
    void SetMaxTextureSize(int size);
    std::uint64_t MaxDecodePixels() const { return _maxDecodePixels; }
    void SetMaxDecodePixels(std::uint64_t pixels) { _maxDecodePixels = pixels; }

    // Where a destroyed picture texture's bytes go (made with Adopt, CreateFromEncoded or
    // CreateCompressed): a decoder of the next picture takes them from here, on any thread.
    const std::shared_ptr<ByteBufferPool>& PictureBytes() const { return _pictureBytes; }

private:
    friend class Texture;
    friend class Renderer;

    enum class Kind { Picture, Pixels };
    TextureRef Add(int width, int height, TextureFormat format, std::vector<std::uint8_t> bytes,
                   Kind kind = Kind::Pixels);
    void ValidateSize(int width, int height) const;
    std::int64_t PictureCount() const;
    void OnDestroy(Texture& texture);
    void ReleaseGpuObjects();

    [[no_unique_address]] MainThread _mainThread;
    std::vector<std::unique_ptr<Texture>> _live;
    std::vector<std::unique_ptr<Texture>> _destroyed;
    std::size_t _liveBytes = 0;
    std::uint64_t _nextId = 1;
    int _maxTextureSize = kDefaultMaxTextureSize;
    std::uint64_t _maxDecodePixels = kDefaultMaxDecodePixels;
    // Set by the renderer while it lives: deletes one GL texture name.
    std::function<void(unsigned)> _releaseGpu;
    FrameCounters* _counters = nullptr;
    std::shared_ptr<ByteBufferPool> _pictureBytes;
};

}  // namespace engine::gfx
