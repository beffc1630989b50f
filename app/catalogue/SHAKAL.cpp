/*
 * Picture bytes become a texture in two steps: Decode turns them into a Decoded value, and Adopt
 * moves its bytes into the store. Decode picks its path by the leading magic, copying a
 * container's blocks out unchanged and handing anything else to the image decoder. LimitsOf has to
 * run first, since Decode takes its size limits and buffer pool from the result and never asks the
 * store. CreateTexture chains all three in one call.
 */
#include "app/catalogue/SHAKAL.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/core/Engine.h"
#include "engine/gfx/ByteBufferPool.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureStore.h"

using engine::gfx::TextureFormat;
using engine::gfx::TextureRef;

const std::array<std::uint8_t, 6> SHAKAL::pkm = {0x50, 0x4B, 0x4D, 0x20, 0x32, 0x30};

namespace {

constexpr std::size_t HeaderSize = 16;
constexpr std::uint8_t EtcRgbaDataType = 3;

// Reads two bytes, high byte first, as a signed number: 0x01 0x00 gives 256, while 0x80 0x00 gives
// -32768, which DecodeContainer then refuses as a size below 1.
int ReadSigned16(std::span<const std::uint8_t> data, std::size_t at) {
    // The caller has checked the header is there.
    auto value = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
    return static_cast<std::int16_t>(value);
}

bool HasMagic(std::span<const std::uint8_t> data) {
    // The length test must come first, because std::equal reads six bytes from data without
    // knowing where it ends. A match promises only those six bytes, so DecodeContainer still
    // checks for the whole header.
    return data.size() >= SHAKAL::pkm.size() && std::equal(SHAKAL::pkm.begin(), SHAKAL::pkm.end(), data.begin());
}

SHAKAL::Decoded DecodeContainer(std::span<const std::uint8_t> data, int limit, engine::gfx::ByteBufferPool* buffers) {
    if (data.size() < HeaderSize)
        throw std::out_of_range("PKM container of " + std::to_string(data.size()) + " bytes is shorter than its " +
                                std::to_string(HeaderSize) + "-byte header");
    int width = ReadSigned16(data, 8);
    int height = ReadSigned16(data, 10);
    TextureFormat format = data[7] == EtcRgbaDataType ? TextureFormat::ETC2_RGBA8 : TextureFormat::ETC2_RGB8;
    if (width <= 0 || height <= 0 || width > limit || height > limit)
        throw std::invalid_argument("PKM texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " is outside 1.." + std::to_string(limit));
    std::size_t needed = engine::gfx::TextureDataSize(format, width, height);
    std::size_t present = data.size() - HeaderSize;
    // Extra bytes after the needed ones are accepted and left out of the copy; only a shortage is
    // refused, as the memcpy below would read past the input.
    if (present < needed)
        throw std::invalid_argument("PKM data for " + std::to_string(width) + "x" + std::to_string(height) + " " +
                                    std::string(engine::gfx::TextureFormatName(format)) + " needs " +
                                    std::to_string(needed) + " bytes, got " + std::to_string(present));
    SHAKAL::Decoded decoded{width, height, format, buffers ? buffers->Take(needed) : std::vector<std::uint8_t>(needed)};
    std::memcpy(decoded.bytes.data(), data.data() + HeaderSize, needed);
    return decoded;
}

}  // namespace

SHAKAL::Limits SHAKAL::LimitsOf(const engine::gfx::TextureStore& store) {
    return {store.MaxTextureSize(), store.MaxDecodePixels(), store.PictureBytes()};
}

SHAKAL::Decoded SHAKAL::Decode(std::span<const std::uint8_t> data, const Limits& limits) {
    // Container errors are thrown outside the try block, so they reach the caller with their own
    // type and message.
    if (HasMagic(data)) return DecodeContainer(data, limits.maxTextureSize, limits.buffers.get());
    // The decoder refuses a header that claims more pixels than the limit before any pixel is
    // decoded; the texture's own size limit is checked on the decoded image.
    try {
        engine::gfx::Image image = engine::gfx::DecodeImage(data, limits.maxDecodePixels, limits.buffers.get());
        if (image.width > limits.maxTextureSize || image.height > limits.maxTextureSize)
            throw std::invalid_argument("Texture width and height must be between 1 and " +
                                        std::to_string(limits.maxTextureSize) + ", got " + std::to_string(image.width) +
                                        "x" + std::to_string(image.height));
        return {image.width, image.height, TextureFormat::RGBA8, std::move(image.pixels)};
    } catch (const std::exception&) {
        // This must stay inside the handler, where the current exception is the one that gets
        // nested. The size refusal above passes through here too, so its message is found in the
        // nested exception.
        std::throw_with_nested(std::invalid_argument("Unsupported texture format"));
    }
}

// The picture is taken by value so that its bytes can be moved on to the store; a caller that
// keeps its own Decoded must move it in to avoid a copy.
TextureRef SHAKAL::Adopt(engine::gfx::TextureStore& store, Decoded picture) {
    return store.Adopt(picture.width, picture.height, picture.format, std::move(picture.bytes));
}

TextureRef SHAKAL::CreateTexture(engine::gfx::TextureStore& store, const std::vector<std::uint8_t>* data) {
    if (!data) return {};
    return Adopt(store, Decode(*data, LimitsOf(store)));
}

TextureRef SHAKAL::CreateTexture(engine::Engine& engine, const std::vector<std::uint8_t>* data) {
    return CreateTexture(engine.GetService<engine::gfx::TextureStore>(), data);
}
