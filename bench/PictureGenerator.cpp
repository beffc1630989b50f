/*
 * Draws a square test picture and encodes it as PNG, JPEG or PKM, with the same kind and seed
 * giving the same drawing. Kinds supplies the combinations to measure, Name labels them, and Make
 * paints one canvas and hands it to the encoder its format selects.
 */
#include "bench/PictureGenerator.h"

#include "tools/sample_content/Canvas.h"
#include "tools/sample_content/EtcEncoder.h"
#include "tools/sample_content/ImageEncoding.h"

namespace sample = tools::sample_content;

std::string PictureGenerator::Kind::Name() const {
    const char* format = this->format == Format::Png ? "png" : this->format == Format::Jpeg ? "jpeg" : "pkm";
    return std::string(format) + std::to_string(size);
}

// The order is by format and then size: png256, png512, jpeg256, jpeg512, pkm256, pkm512. Callers
// use the position as an index.
std::vector<PictureGenerator::Kind> PictureGenerator::Kinds() {
    std::vector<Kind> kinds;
    for (Format format : {Format::Png, Format::Jpeg, Format::Pkm})
        for (int size : {256, 512}) kinds.push_back({format, size});
    return kinds;
}

std::vector<std::uint8_t> PictureGenerator::Make(Kind kind, int seed) {
    const float s = static_cast<float>(kind.size);
    // Varies the colours by seed and wraps into a byte: base 200 with seed 2 gives 274, stored as
    // 18. Seed 0 leaves the base as it is.
    const auto shade = [seed](int base) { return static_cast<std::uint8_t>((base + seed * 37) % 256); };
    sample::Canvas canvas(kind.size, kind.size, {0, 0, 0, 255});
    canvas.FillGradient({shade(40), shade(110), 200, 255}, {shade(200), 60, shade(90), 255});
    canvas.FillCircle(s * 0.5f, s * 0.42f, s * 0.3f, {240, shade(200), 90, 255});
    canvas.FillCircle(s * 0.5f, s * 0.42f, s * 0.24f, {shade(30), 70, 140, 255});
    // At size 256 the bars start at x = 16, about 18 apart and 10 wide, and shrink from 42 to 20
    // high, so the last ends at x = 227, inside the canvas.
    for (int i = 0; i < 12; ++i)
        canvas.FillRect(kind.size / 16 + i * kind.size / 14, kind.size * 3 / 4, kind.size / 24, kind.size / 6 - i * 2,
                        {shade(i * 20), static_cast<std::uint8_t>(255 - i * 15), 120, 255});
    // The multipliers share no factor with 100, so the 40 centres differ and scatter without a
    // random source. The alpha of 160 lets the art below show through.
    for (int i = 0; i < 40; ++i)
        canvas.FillCircle(s * ((i * 37) % 100) / 100.0f, s * ((i * 61) % 100) / 100.0f, s * 0.02f + (i % 5),
                          {255, 255, static_cast<std::uint8_t>(i * 6), 160});
    switch (kind.format) {
        case Format::Png:
            return sample::EncodePng(canvas, sample::PngChannels::Rgba);
        case Format::Jpeg:
            return sample::EncodeJpeg(canvas, 88, {255, 255, 255, 255});
        case Format::Pkm:
            break;
    }
    // PKM leaves the switch by its break and is encoded here, which also gives the function a
    // return after the switch.
    return sample::EtcEncoder::WrapPkm(sample::EtcEncoder::PkmEtc2Rgb, kind.size, kind.size,
                                       sample::EtcEncoder::EncodeRgb(canvas));
}
