#pragma once

#include "engine/gfx/Image.h"
#include "engine/gfx/TextureFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::gfx {

class TextureStore;

enum class TextureFilter {
    Linear,
    Nearest,
};

// A texture owned by a TextureStore. Its bytes stay readable on the CPU for as long as it
// lives; the GL object is made by the renderer the first time it draws the texture, so a
// texture exists with its size, format and bytes whether or not there is a GL context.
// Main thread only.
class Texture {
public:
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    int Width() const { return _width; }
    int Height() const { return _height; }
    TextureFormat Format() const { return _format; }
    // RGBA8 or R8 pixels, or the compressed blocks; empty once destroyed.
    std::span<const std::uint8_t> Bytes() const { return _bytes; }
    std::size_t ByteSize() const { return _bytes.size(); }
    // Unique within its store, never reused.
    std::uint64_t Id() const { return _id; }
    bool IsDestroyed() const { return _destroyed; }
    // How many TextureRefs hold this texture.
    int HolderCount() const { return _holders; }
    bool HasGpuObject() const { return _gpuName != 0; }
    // Whether drawing it next would upload something (its first upload, changed rows or
    // sampler settings): a frame drawing it differs from the last even with the same commands.
    bool NeedsUpload() const { return (_gpuName == 0 && !_gpuFailed) || _dirtyBottom > _dirtyTop || _gpuParamsDirty; }
    // Made from an encoded or compressed picture (not glyph pages or generated pixels).
    bool IsPicture() const { return _picture; }

    // Frees the bytes and the GL object at once; every TextureRef reads empty from now on.
    // Destroying twice does nothing.
    void Destroy();

    TextureFilter Filter() const { return _filter; }
    void SetFilter(TextureFilter filter);

    // Overwrites a rectangle of an RGBA8 or R8 texture (rows of width pixels, top first); the
    // renderer re-uploads the changed rows before it next draws it. Glyph atlases grow this way.
    void WritePixels(int x, int y, int width, int height, std::span<const std::uint8_t> pixels);

    // A decoded RGBA8 copy, whatever the format (ETC2 is decoded in software, R8 becomes white
    // with alpha). Throws std::runtime_error once destroyed.
    Image ToRgba8() const;

private:
    friend class TextureStore;
    friend class TextureRef;
    friend class Renderer;

    Texture(TextureStore& store, std::uint64_t id, int width, int height, TextureFormat format,
            std::vector<std::uint8_t> bytes);

    TextureStore* _store;
    std::uint64_t _id;
    int _width;
    int _height;
    TextureFormat _format;
    std::vector<std::uint8_t> _bytes;
    TextureFilter _filter = TextureFilter::Linear;
    bool _destroyed = false;
    bool _picture = false;
    int _holders = 0;
    std::size_t _liveIndex = 0;

    // Renderer state: the GL name, whether the sampler settings changed, and the rows
    // [_dirtyTop, _dirtyBottom) written since the last upload.
    unsigned _gpuName = 0;
    bool _gpuFailed = false;
    bool _gpuParamsDirty = false;
    int _dirtyTop = 0;
    int _dirtyBottom = 0;
};

}  // namespace engine::gfx
