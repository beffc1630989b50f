/*
 * Checks the path from a file's bytes to a texture: CreateTexture takes a PKM 2.0 container or an
 * encoded image in one call, while Decode and then Adopt do it in two steps under limits read from
 * the store. The inputs are built in memory, so a test can set one thing wrong at a time. Refusals
 * are told apart by exception type, and several tests also read LiveCount to see what the store
 * holds afterwards.
 */
#include "app/catalogue/SHAKAL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/Engine.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureFormat.h"
#include "engine/gfx/TextureStore.h"

namespace {

using engine::gfx::TextureFormat;
using Bytes = std::vector<std::uint8_t>;

// A PKM 2.0 container: header fields as given, then `dataSize` bytes counting up.
Bytes Container(std::uint8_t dataType, std::uint16_t width, std::uint16_t height, std::size_t dataSize,
                std::uint16_t sourceWidth = 0, std::uint16_t sourceHeight = 0) {
    // The header comes to 16 bytes: six of magic, two for the data type, then four 16-bit numbers.
    // Width starts at offset 8, height at 10 and the source size at 12, so the payload starts at
    // 16.
    Bytes bytes = {'P', 'K', 'M', ' ', '2', '0', 0, dataType};
    for (std::uint16_t v : {width, height, sourceWidth, sourceHeight}) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
    for (std::size_t i = 0; i < dataSize; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    return bytes;
}

// Counts 4x4 blocks, rounding both sides up: 30 by 30 gives 8 * 8 = 64 blocks, the same as 32 by
// 32. Callers multiply by 8 bytes a block for RGB and 16 for RGBA.
std::size_t BlocksOf(int width, int height) { return static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4); }

Bytes Png(int width, int height) {
    engine::gfx::Image image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 0x80)};
    return engine::gfx::EncodePng(image);
}

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SHAKALTest : public ::testing::Test {
protected:
    engine::gfx::TextureStore _store;
};

TEST_F(SHAKALTest, MagicIsTheSixBytesOfPkm20) { EXPECT_EQ(0, std::memcmp(SHAKAL::pkm.data(), "PKM 20", 6)); }

TEST_F(SHAKALTest, AbsentDataGivesNoTextureAndNoError) {
    // A null pointer yields an empty result. An empty buffer is a different case: it is refused as
    // unsupported.
    EXPECT_FALSE(SHAKAL::CreateTexture(_store, nullptr));
    EXPECT_EQ(_store.LiveCount(), 0u);
}

TEST_F(SHAKALTest, DataTypeThreeIsRgbaEveryOtherTypeIsRgb) {
    struct Case {
        std::uint8_t dataType;
        TextureFormat format;
    };
    for (Case c : {Case{3, TextureFormat::ETC2_RGBA8}, Case{0, TextureFormat::ETC2_RGB8},
                   Case{1, TextureFormat::ETC2_RGB8}, Case{4, TextureFormat::ETC2_RGB8}}) {
        std::size_t blockBytes = c.format == TextureFormat::ETC2_RGBA8 ? 16 : 8;
        Bytes data = Container(c.dataType, 8, 8, BlocksOf(8, 8) * blockBytes);
        auto texture = SHAKAL::CreateTexture(_store, &data);
        ASSERT_TRUE(texture) << int(c.dataType);
        EXPECT_EQ(texture->Format(), c.format) << int(c.dataType);
    }
}

TEST_F(SHAKALTest, SizeIsTheBigEndianExtendedSizeAndDataIsKeptUnchanged) {
    // 0x01 0x00 is 256, not 1; the source size at offsets 12 to 15 plays no part.
    Bytes wide = Container(1, 0x0100, 4, BlocksOf(256, 4) * 8);
    auto texture = SHAKAL::CreateTexture(_store, &wide);
    EXPECT_EQ(texture->Width(), 256);
    EXPECT_EQ(texture->Height(), 4);
    // Skips the 16 header bytes. With both ends given, std::equal also fails when the length
    // differs from the 512 payload bytes.
    EXPECT_TRUE(std::equal(texture->Bytes().begin(), texture->Bytes().end(), wide.begin() + 16, wide.end()));

    // The source size of 30 needs as many blocks as 32, so the amount of data cannot tell which
    // one was used; only the reported size can.
    Bytes padded = Container(3, 32, 32, BlocksOf(32, 32) * 16, 30, 30);
    texture = SHAKAL::CreateTexture(_store, &padded);
    EXPECT_EQ(texture->Width(), 32);
    EXPECT_EQ(texture->Height(), 32);
}

TEST_F(SHAKALTest, ImageTakesItsOwnSize) {
    // Neither side is a multiple of four, so a size rounded up to whole blocks would come out as
    // 40 by 24 and fail.
    Bytes png = Png(37, 21);
    auto texture = SHAKAL::CreateTexture(_store, &png);
    EXPECT_EQ(texture->Width(), 37);
    EXPECT_EQ(texture->Height(), 21);
    EXPECT_EQ(texture->Format(), TextureFormat::RGBA8);
}

TEST_F(SHAKALTest, NeitherContainerNorImageIsUnsupported) {
    Bytes version10 = Container(0, 8, 8, BlocksOf(8, 8) * 8);
    version10[4] = '1';
    version10[5] = '0';
    Bytes truncatedPng = Png(16, 16);
    // The PNG signature survives the cut, so the refusal has to come from decoding and not from an
    // unknown file start.
    truncatedPng.resize(truncatedPng.size() / 2);
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"version 10 container", version10},
        {"service error text",
         BytesOf(
             R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}})")},
        {"five magic bytes", BytesOf("PKM 2")},
        {"truncated PNG", truncatedPng},
    };
    for (const Case& c : cases) {
        try {
            SHAKAL::CreateTexture(_store, &c.data);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported texture format") << c.name;
        }
    }
    EXPECT_EQ(_store.LiveCount(), 0u);
}

TEST_F(SHAKALTest, ImageBeyondTheDecodeLimitIsRefusedWithTheReasonNested) {
    _store.SetMaxDecodePixels(100);
    Bytes png = Png(20, 20);
    try {
        SHAKAL::CreateTexture(_store, &png);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported texture format");
        try {
            // Does nothing when the exception carries no nested one, so reaching the next line
            // means the reason was lost.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no nested reason";
        } catch (const std::exception& reason) {
            EXPECT_NE(std::string(reason.what()).find("decode limit"), std::string::npos) << reason.what();
        }
    }
}

TEST_F(SHAKALTest, ContainerShorterThanItsHeaderIsARangeError) {
    // The magic alone selects the container path, so what is missing is a header field and the
    // error is out_of_range, not the unsupported format.
    Bytes magicOnly = BytesOf("PKM 20");
    EXPECT_THROW(SHAKAL::CreateTexture(_store, &magicOnly), std::out_of_range);
    // Without payload the container is exactly 16 bytes; dropping one leaves the source height
    // incomplete. That field plays no part in the size, yet the whole header is still required.
    Bytes fifteen = Container(0, 4, 4, 0);
    fifteen.pop_back();
    EXPECT_THROW(SHAKAL::CreateTexture(_store, &fifteen), std::out_of_range);
}

TEST_F(SHAKALTest, BadSizeOrShortDataIsRefusedBeforeATextureExists) {
    _store.SetMaxTextureSize(1024);
    struct Case {
        const char* name;
        Bytes data;
    };
    // The 32768 and 2048 rows bring data for their full unsigned size, so lack of data is not what
    // refuses them. 8 by 8 needs 4 * 8 = 32 bytes as RGB and 64 as RGBA: one row gives 31, the
    // next gives 32 to the RGBA type.
    const Case cases[] = {
        {"zero width", Container(0, 0, 4, 64)},
        {"zero height", Container(0, 4, 0, 64)},
        {"width 32768 reads negative", Container(0, 0x8000, 4, BlocksOf(32768, 4) * 8)},
        {"height 0xffff reads -1", Container(0, 4, 0xffff, 64)},
        {"beyond the maximum size", Container(0, 2048, 4, BlocksOf(2048, 4) * 8)},
        {"one byte short", Container(0, 8, 8, BlocksOf(8, 8) * 8 - 1)},
        {"RGBA needs twice the RGB data", Container(3, 8, 8, BlocksOf(8, 8) * 8)},
        {"header only", Container(0, 4, 4, 0)},
    };
    for (const Case& c : cases) EXPECT_THROW(SHAKAL::CreateTexture(_store, &c.data), std::invalid_argument) << c.name;
    EXPECT_EQ(_store.LiveCount(), 0u);
}

TEST_F(SHAKALTest, EngineOverloadUsesTheEnginesStore) {
    engine::Engine engine;
    auto& store = engine.AddService(std::make_unique<engine::gfx::TextureStore>());
    Bytes data = Container(0, 4, 4, 8);
    auto texture = SHAKAL::CreateTexture(engine, &data);
    EXPECT_EQ(store.LiveCount(), 1u);
    EXPECT_EQ(texture->Width(), 4);
}

}  // namespace

// Decoding runs on worker threads with the limits read from the store beforehand: the texture
// size limit holds for images (refused with the reason nested) and containers alike, and the
// bytes decoded there become the texture unchanged.
TEST_F(SHAKALTest, DecodeTakesTheStoresLimitsAndAdoptKeepsItsBytes) {
    // Set before LimitsOf, so that the limits handed to Decode include it; Decode itself is not
    // given the store.
    _store.SetMaxTextureSize(16);
    const SHAKAL::Limits limits = SHAKAL::LimitsOf(_store);
    Bytes wide = Png(17, 2);
    try {
        SHAKAL::Decode(wide, limits);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported texture format");
        EXPECT_THROW(std::rethrow_if_nested(e), std::invalid_argument);
    }
    // 20 by 4 is five blocks and 40 bytes, all present, so it is the width over 16 that refuses
    // it.
    Bytes container = Container(1, 20, 4, BlocksOf(20, 4) * 8);
    EXPECT_THROW(SHAKAL::Decode(container, limits), std::invalid_argument);

    // The texture holds the very buffer the decode made, not a copy of it: a picture's bytes are
    // written once, on the worker.
    for (const auto& [format, file] : {std::pair{TextureFormat::RGBA8, Png(16, 2)},
                                       std::pair{TextureFormat::ETC2_RGB8, Container(1, 16, 4, BlocksOf(16, 4) * 8)}}) {
        SHAKAL::Decoded picture = SHAKAL::Decode(file, limits);
        // A copy taken before the move, since Adopt is given the picture. The address is kept as
        // well, because equal content would not reveal a copied buffer.
        const Bytes bytes = picture.bytes;
        const std::uint8_t* decodedAt = picture.bytes.data();
        auto texture = SHAKAL::Adopt(_store, std::move(picture));
        EXPECT_EQ(texture->Width(), 16);
        EXPECT_EQ(texture->Format(), format);
        EXPECT_EQ(texture->Bytes().data(), decodedAt) << TextureFormatName(format);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), texture->Bytes().begin(), texture->Bytes().end()));
    }
}
