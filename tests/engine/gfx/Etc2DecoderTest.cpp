#include "GfxTestSupport.h"

#include "engine/gfx/Etc2Decoder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace engine::gfx {
namespace {

TEST(Etc2DecoderTest, MatchesEtc1toolOnItsOwnBlocks) {
    test::TempDir dir;
    // A size of partial blocks, and an image with both flat areas and edges, so that etc1tool
    // picks individual and differential modes and both flip directions.
    Image source = test::Gradient(30, 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x / 5 + y / 3) % 3 == 0) std::fill_n(source.pixels.begin() + (y * 30 + x) * 4, 3, std::uint8_t{250});
    std::vector<std::uint8_t> blocks = test::Etc1Encode(dir, source);
    ASSERT_EQ(blocks.size(), 8u * 5 * 8);
    Image reference = test::Etc1Decode(dir, 30, 18, blocks);
    Image decoded = DecodeEtc2(TextureFormat::ETC2_RGB8, 30, 18, blocks);
    EXPECT_EQ(test::MaxDifference(decoded, reference), 0);
}

std::vector<std::uint8_t> AlphaBlock(int base, int multiplier, int table, const int (&indices)[16]) {
    std::uint64_t bits = (std::uint64_t(base) << 56) | (std::uint64_t(multiplier) << 52) | (std::uint64_t(table) << 48);
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t(indices[i]) << (45 - 3 * i);
    std::vector<std::uint8_t> bytes;
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return bytes;
}

TEST(Etc2DecoderTest, EacAlphaUsesBaseModifierAndMultiplierInColumnOrder) {
    // Pixel i lies at x = i / 4, y = i % 4; table 0 is -3 -6 -9 -15 2 5 8 14.
    const int indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 3, 3, 3, 3};
    std::vector<std::uint8_t> block = AlphaBlock(100, 2, 0, indices);
    // A colour half of zeros: individual mode, black plus the smallest modifier.
    block.insert(block.end(), 8, 0);
    Image image = DecodeEtc2(TextureFormat::ETC2_RGBA8, 4, 4, block);
    auto alpha = [&](int x, int y) { return image.PixelAt(x, y)[3]; };
    EXPECT_EQ(alpha(0, 0), 94);
    EXPECT_EQ(alpha(0, 3), 70);
    EXPECT_EQ(alpha(1, 0), 104);
    EXPECT_EQ(alpha(1, 3), 128);
    EXPECT_EQ(alpha(2, 2), 128);
    EXPECT_EQ(alpha(3, 1), 70);

    // Clamped at both ends.
    const int high[16] = {7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3};
    std::vector<std::uint8_t> clamped = AlphaBlock(250, 15, 0, high);
    clamped.insert(clamped.end(), 8, 0);
    Image extremes = DecodeEtc2(TextureFormat::ETC2_RGBA8, 4, 4, clamped);
    EXPECT_EQ(extremes.PixelAt(0, 0)[3], 255);
    EXPECT_EQ(extremes.PixelAt(3, 3)[3], 25);
}

TEST(Etc2DecoderTest, RefusesShortDataAndUncompressedFormats) {
    EXPECT_THROW(DecodeEtc2(TextureFormat::ETC2_RGB8, 8, 8, std::vector<std::uint8_t>(31)), std::invalid_argument);
    EXPECT_THROW(DecodeEtc2(TextureFormat::RGBA8, 1, 1, std::vector<std::uint8_t>(4)), std::invalid_argument);
    EXPECT_THROW(DecodeEtc2(TextureFormat::ETC2_RGB8, 0, 4, std::vector<std::uint8_t>(8)), std::invalid_argument);
}

}  // namespace
}  // namespace engine::gfx
