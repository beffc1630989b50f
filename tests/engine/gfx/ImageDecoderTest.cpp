/*
 * Checks decoding of PNG and JPEG bytes to RGBA, reading of headers, and writing of PNG files.
 * Inputs come from the libpng and TurboJPEG fixtures, some of them then cut, patched or flipped to
 * provoke errors. DecodeError turns a refusal into its message, so that tests can tell which check
 * refused the input. Two tests go through TextureStore to show that it applies its own pixel limit
 * and keeps the decoded pixels.
 */
#include "GfxTestSupport.h"

#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <stdexcept>

namespace engine::gfx {
namespace {

using ::testing::HasSubstr;
using test::EncodeJpegFixture;
using test::EncodePngFixture;
using test::Gradient;

// Only std::invalid_argument is turned into text; another exception type escapes and fails the
// test. The default limit of 1 << 26 is 67108864 pixels, or 8192 x 8192.
std::string DecodeError(const std::vector<std::uint8_t>& bytes, std::uint64_t maxPixels = 1u << 26) {
    try {
        DecodeImage(bytes, maxPixels);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

TEST(ImageDecoderTest, PngDecodesToItsOwnSizeAndExactPixels) {
    Image source = Gradient(37, 5);
    source.pixels[3] = 0;  // a transparent pixel keeps its colour: straight alpha
    // The second pixel has colour 7, 0, 200, which premultiplying by this alpha would change, so
    // the exact comparison below would fail.
    source.pixels[7] = 128;
    Image decoded = DecodeImage(EncodePngFixture(source), TextureStore::kDefaultMaxDecodePixels);
    EXPECT_EQ(decoded.width, 37);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.pixels, source.pixels);
}

TEST(ImageDecoderTest, PngOfOtherColourTypesBecomesRgba) {
    // Grey 8-bit through libpng's simplified writer: 3 pixels, values 0, 128, 255.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 3;
    png.height = 1;
    png.format = PNG_FORMAT_GRAY;
    const std::uint8_t grey[3] = {0, 128, 255};
    // The buffer is larger than this tiny PNG needs, so one call is enough; size comes back as the
    // length written.
    std::vector<std::uint8_t> bytes(1024);
    png_alloc_size_t size = bytes.size();
    ASSERT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, grey, 0, nullptr));
    bytes.resize(size);
    Image decoded = DecodeImage(bytes, 100);
    EXPECT_EQ(decoded.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

TEST(ImageDecoderTest, JpegDecodesToItsOwnSizeAndNearPixels) {
    Image source = Gradient(33, 17);
    // Blue starts at index 2 of each pixel; this replaces the checkerboard that Gradient puts
    // there.
    for (std::size_t i = 2; i < source.pixels.size(); i += 4)
        source.pixels[i] = 90;  // a smooth image, so JPEG keeps it close
    Image decoded = DecodeImage(EncodeJpegFixture(source, 98), TextureStore::kDefaultMaxDecodePixels);
    EXPECT_EQ(decoded.width, 33);
    EXPECT_EQ(decoded.height, 17);
    EXPECT_LE(test::MaxDifference(decoded, source), 12);
    // JPEG stores no alpha, so the decoder has to fill in 255.
    EXPECT_EQ(decoded.PixelAt(5, 5)[3], 255);
}

TEST(ImageDecoderTest, HeaderIsReadWithoutDecoding) {
    // A width of 300 needs two bytes (0x012C), so reading just the low byte would give 44.
    std::vector<std::uint8_t> png = EncodePngFixture(Gradient(300, 2));
    // The signature takes 8 bytes and the IHDR chunk 25, so 33 bytes would be enough.
    png.resize(40);  // the signature and IHDR are whole, the pixels are gone
    ImageHeader header = ReadImageHeader(png);
    EXPECT_EQ(header.kind, ImageKind::Png);
    EXPECT_EQ(header.width, 300);
    EXPECT_EQ(header.height, 2);
    ImageHeader jpeg = ReadImageHeader(EncodeJpegFixture(Gradient(9, 70)));
    EXPECT_EQ(jpeg.kind, ImageKind::Jpeg);
    EXPECT_EQ(jpeg.width, 9);
    EXPECT_EQ(jpeg.height, 70);
}

// A PNG whose IHDR claims a huge size: refused from the header alone, with no memory spent.
std::vector<std::uint8_t> PngClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = EncodePngFixture(Gradient(1, 1));
    auto put = [&](std::size_t at, std::uint32_t v) {
        // PNG integers are big-endian: 8193 is written as 00 00 20 01.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The IHDR data starts after the 8-byte signature, the 4-byte length and the 4-byte type, so
    // width is at 16 and height at 20.
    put(16, width);
    put(20, height);
    // The IHDR CRC covers the type and data, bytes 12..28.
    put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

TEST(ImageDecoderTest, RefusesImagesOverThePixelLimitFromTheHeader) {
    // 8193 x 8192 is 67117056 pixels, just one column of 8192 over the limit.
    EXPECT_THAT(DecodeError(PngClaiming(8193, 8192), TextureStore::kDefaultMaxDecodePixels),
                HasSubstr("Image of 8193x8192 pixels exceeds the decode limit of 67108864 pixels"));
    // This product is 10000000000, which does not fit in 32 bits.
    EXPECT_THAT(DecodeError(PngClaiming(100000, 100000), TextureStore::kDefaultMaxDecodePixels),
                HasSubstr("exceeds the decode limit"));
    std::vector<std::uint8_t> jpeg = EncodeJpegFixture(Gradient(20, 10));
    // The image has 20 x 10 = 200 pixels: a limit of 199 refuses it and a limit of 200 accepts it,
    // so the limit is inclusive.
    EXPECT_THAT(DecodeError(jpeg, 199), HasSubstr("Image of 20x10 pixels exceeds"));
    EXPECT_EQ(DecodeError(jpeg, 200), "no error");

    TextureStore store;
    store.SetMaxDecodePixels(199);
    EXPECT_THROW(store.CreateFromEncoded(jpeg), std::invalid_argument);
    // A refused image must leave no texture behind in the store.
    EXPECT_EQ(store.LiveCount(), 0u);
}

TEST(ImageDecoderTest, TruncatedOrCorruptDataIsAnErrorAtEveryLength) {
    // Every cut of a small image must fail cleanly (ASan watches for reads past the end).
    // Once the pixel data is whole, a missing last CRC and IEND (16 bytes) are forgiven.
    std::vector<std::uint8_t> png = EncodePngFixture(Gradient(16, 16));
    for (std::size_t length = 0; length < png.size() - 16; length += 3) {
        // The copy has exactly the cut length, so a read past the end leaves the vector's data
        // instead of landing in the rest of the file.
        std::vector<std::uint8_t> cut(png.begin(), png.begin() + length);
        EXPECT_NE(DecodeError(cut), "no error") << "PNG cut at " << length;
    }
    std::vector<std::uint8_t> jpeg = EncodeJpegFixture(Gradient(16, 16));
    // The last two bytes are the end-of-image marker, so the loop stops before a cut that loses
    // nothing but that.
    for (std::size_t length = 0; length < jpeg.size() - 2; length += 5) {
        std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + length);
        EXPECT_NE(DecodeError(cut), "no error") << "JPEG cut at " << length;
    }
    std::vector<std::uint8_t> flipped = png;
    flipped[png.size() / 2] ^= 0xFF;
    EXPECT_THAT(DecodeError(flipped), HasSubstr("Corrupt PNG"));
}

TEST(ImageDecoderTest, OtherBytesAreUnsupported) {
    // These are no bytes at all, a PKM header, a JSON text, and the first half of the 8-byte PNG
    // signature.
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'P', 'K', 'M', ' ', '1', '0', 0, 0, 0, 32, 0, 32, 0, 30, 0, 30},
        {'{', '"', 'e', 'r', 'r', 'o', 'r', '"', '}'},
        {0x89, 'P', 'N', 'G'},
    };
    for (const auto& bytes : cases)
        EXPECT_THAT(DecodeError(bytes), HasSubstr("Unsupported image format: neither PNG nor JPEG"));
}

TEST(ImageDecoderTest, StoreMakesRgba8TextureOfTheImageSize) {
    TextureStore store;
    Image source = Gradient(6, 3);
    TextureRef texture = store.CreateFromEncoded(EncodePngFixture(source));
    EXPECT_EQ(texture->Format(), TextureFormat::RGBA8);
    EXPECT_EQ(texture->Width(), 6);
    EXPECT_EQ(texture->Height(), 3);
    EXPECT_EQ(texture->ToRgba8().pixels, source.pixels);
    // RGBA8 takes four bytes a pixel, so 6 x 3 pixels count as 72 bytes.
    EXPECT_EQ(store.LiveBytes(), 6u * 3 * 4);
}

TEST(ImageEncoderTest, WritesPngThroughRenameAndRoundTrips) {
    test::TempDir dir;
    Image source = Gradient(5, 4);
    auto path = dir.Path() / "shot.png";
    WritePngFile(path.string(), source);
    EXPECT_EQ(DecodeImage(test::ReadFile(path), 100).pixels, source.pixels);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file left behind";
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_THROW(WritePngFile((dir.Path() / "missing" / "x.png").string(), source), std::runtime_error);
    // A 2 x 2 image needs 16 bytes of pixels, and this one has none.
    EXPECT_THROW(EncodePng(Image{2, 2, {}}), std::invalid_argument);
}

}  // namespace
}  // namespace engine::gfx
