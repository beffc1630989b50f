/*
 * Checks the encoder by decoding what it wrote and comparing pixels. Colour blocks go through an
 * outside reference decoder, alpha blocks through the encoder's own DecodeAlphaBlock, since ETC1
 * data carries no alpha. The RGBA test splits each 16-byte pair to use both routes on one picture.
 * The format is lossy, so most pixel checks allow a bounded error, while the PKM header must match
 * byte for byte.
 */
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/sample_content/PictureFiles.h"
#include "tools/sample_content/EtcEncoder.h"
#include "tools/sample_content/TextPainter.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tools::sample_content;
using namespace tools::testing;

namespace {

// Smooth gradients, a hard edge between unrelated colours (beyond the differential mode's
// reach) in both directions, and text: every mode of the encoder gets used.
Canvas TestCanvas() {
    // The gradient covers the base colour. The edges at column 30 and row 42 are not multiples of
    // 4, so they run through the inside of blocks: column 30 lies in the block of columns 28 to
    // 31.
    Canvas canvas(64, 64, {20, 200, 90, 255});
    canvas.FillGradient({250, 240, 10, 255}, {10, 30, 160, 255});
    canvas.FillRect(0, 0, 30, 64, {230, 20, 20, 255});
    canvas.FillRect(30, 42, 34, 22, {5, 5, 5, 255});
    canvas.FillCircle(44, 18, 12, {255, 255, 255, 255});
    TextPainter text;
    text.DrawCentred(canvas, "A7", 24, 20, 40, {255, 255, 255, 255});
    return canvas;
}

void ExpectCloseColours(const Canvas& source, const DecodedPicture& decoded) {
    // The sizes must match before the loop below indexes the decoded bytes with the source's
    // coordinates.
    ASSERT_EQ(decoded.width, source.Width());
    ASSERT_EQ(decoded.height, source.Height());
    long total = 0;
    int worstFlat = 0;
    for (int y = 0; y < source.Height(); ++y) {
        for (int x = 0; x < source.Width(); ++x) {
            Rgba s = source.At(x, y);
            const std::uint8_t* d = &decoded.rgba[(static_cast<std::size_t>(y) * decoded.width + x) * 4];
            // The three colour channels are summed and alpha is left out, so the flat limit of 24
            // equals, for instance, 8 on each channel. The mean further down is per channel.
            int error = std::abs(s.r - d[0]) + std::abs(s.g - d[1]) + std::abs(s.b - d[2]);
            total += error;
            // Inside the flat red band no block mixes colours, so the error is quantisation only.
            if (x < 28 && y < 16) worstFlat = std::max(worstFlat, error);
        }
    }
    double mean = static_cast<double>(total) / (source.Width() * source.Height() * 3);
    EXPECT_LT(mean, 4.5);
    EXPECT_LE(worstFlat, 24);
}

TEST(EtcEncoder, ColourBlocksDecodeCloseToTheSourceWithTheReferenceDecoder) {
    TempFolder scratch;
    Canvas canvas = TestCanvas();
    auto decoded = DecodeColourBlocksWithReferenceTool(EtcEncoder::EncodeRgb(canvas), 64, 64, scratch.Path());
    ASSERT_TRUE(decoded);
    ExpectCloseColours(canvas, *decoded);
}

TEST(EtcEncoder, RgbaDataPutsEachAlphaBlockBeforeItsColourBlock) {
    TempFolder scratch;
    Canvas canvas = TestCanvas();
    canvas.CutRoundedCorners(16.0f);
    canvas.PunchHole(32, 32, 10, 100);
    std::vector<std::uint8_t> data = EtcEncoder::EncodeRgbaEac(canvas);
    // 64 x 64 pixels make 16 x 16 blocks of 16 bytes, 4096 in all, or one byte per pixel.
    ASSERT_EQ(data.size(), 64u * 64u);

    std::vector<std::uint8_t> colour;
    int worstAlpha = 0;
    for (std::size_t block = 0; block < data.size() / 16; ++block) {
        EtcEncoder::Block alphaBlock;
        std::copy_n(data.begin() + block * 16, 8, alphaBlock.begin());
        // The colour halves alone form the stream that the reference tool can take.
        colour.insert(colour.end(), data.begin() + block * 16 + 8, data.begin() + block * 16 + 16);
        auto alpha = EtcEncoder::DecodeAlphaBlock(alphaBlock);
        // Blocks run row by row, 16 to a row: block 17 starts at pixel (4, 4). Within a block,
        // entry 6 of the decoded alpha is column 2, row 1.
        int bx = static_cast<int>(block % 16) * 4;
        int by = static_cast<int>(block / 16) * 4;
        for (int i = 0; i < 16; ++i)
            worstAlpha = std::max(worstAlpha, std::abs(alpha[i] - canvas.At(bx + i % 4, by + i / 4).a));
    }
    EXPECT_LE(worstAlpha, 16);
    auto decoded = DecodeColourBlocksWithReferenceTool(colour, 64, 64, scratch.Path());
    ASSERT_TRUE(decoded);
    ExpectCloseColours(canvas, *decoded);
}

TEST(EtcEncoder, AlphaBlocksKeepFlatAndHardEdgedAlphaExact) {
    struct Case {
        const char* name;
        std::array<int, 16> alpha;
        int tolerance;
    };
    // The ramp has 16 different values while an EAC block offers 8 through its 3-bit indices, so
    // it needs a tolerance. A block of one value, or of just 0 and 255, must come back exact.
    const Case cases[] = {
        {"transparent", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"opaque", {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 0},
        {"half", {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128}, 0},
        {"hard edge", {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 255, 255}, 0},
        {"corner", {0, 0, 0, 40, 0, 0, 60, 200, 0, 70, 230, 255, 50, 210, 255, 255}, 20},
        {"ramp", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}, 20},
        {"narrow", {100, 101, 102, 103, 104, 105, 106, 107, 100, 101, 102, 103, 104, 105, 106, 107}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EtcEncoder::Pixels pixels;
        for (int i = 0; i < 16; ++i) pixels[i] = {0, 0, 0, static_cast<std::uint8_t>(c.alpha[i])};
        auto decoded = EtcEncoder::DecodeAlphaBlock(EtcEncoder::EncodeAlphaBlock(pixels));
        for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(decoded[i] - c.alpha[i]), c.tolerance) << "pixel " << i;
    }
}

// Sizes are rounded up to whole blocks of 4: 258 becomes 260, bytes 01 04, and 30 becomes 32. The
// source size of 258 by 30 follows, then the data unchanged.
TEST(EtcEncoder, PkmHeaderIsBigEndianWithExtendedThenSourceSize) {
    std::vector<std::uint8_t> pkm = EtcEncoder::WrapPkm(EtcEncoder::PkmEtc2RgbaEac, 258, 30, {1, 2, 3});
    const std::vector<std::uint8_t> header = {'P', 'K', 'M',  ' ',  '2', '0', 0, 3, 0x01, 0x04,
                                              0,   32,  0x01, 0x02, 0,   30,  1, 2, 3};
    EXPECT_EQ(pkm, header);
}

}  // namespace
