/*
 * Turns ETC2 data into RGBA8 pixels, one 4x4 block at a time. Each block is read as a 64-bit
 * big-endian word, or two when the format has alpha, and unpacked into a 64-byte scratch block,
 * which is then copied into the image. The alpha and colour steps write different bytes of that
 * scratch block, so neither disturbs the other. A colour block's own bits choose between the
 * two-halves scheme and the T, H and planar modes.
 */
#include "engine/gfx/Etc2Decoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/gfx/EtcTables.h"

namespace engine::gfx {

namespace {

using etc::kAlphaTables;
using etc::kDistances;
using etc::kIntensityTables;

struct Rgb {
    int r, g, b;
};

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }
// The Extend functions widen a value to 8 bits by repeating its top bits at the bottom, so 0 stays
// 0 and the largest value reaches 255: Extend5(31) is 248 | 7.
int Extend4(int v) { return (v << 4) | v; }
int Extend5(int v) { return (v << 3) | (v >> 2); }
int Extend6(int v) { return (v << 2) | (v >> 4); }
int Extend7(int v) { return (v << 1) | (v >> 6); }

// The first byte lands in bits 63 to 56 on any host, which the bit numbers below rely on.
std::uint64_t ReadBigEndian64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
}

// Both ends are inclusive: Bits(block, 63, 59) gives five bits, 0..31.
int Bits(std::uint64_t block, int high, int low) {
    return static_cast<int>((block >> low) & ((1ull << (high - low + 1)) - 1));
}

// Pixels of a block are numbered down the columns: i = x * 4 + y.
int PixelIndex(std::uint64_t block, int i) { return (Bits(block, i + 16, i + 16) << 1) | Bits(block, i, i); }

// Writes one pixel's RGB of a block's 4x4 into out (16 pixels, row-major, RGBA with alpha untouched).
void Put(std::uint8_t* out, int x, int y, Rgb c) {
    std::uint8_t* p = out + (y * 4 + x) * 4;
    p[0] = Clamp(c.r);
    p[1] = Clamp(c.g);
    p[2] = Clamp(c.b);
}

// Each pixel takes one of four colours by its index.
void PutPainted(std::uint64_t block, const Rgb (&paint)[4], std::uint8_t* out) {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) Put(out, x, y, paint[PixelIndex(block, x * 4 + y)]);
}

// Reads three bits, `high` being the topmost, as a signed number from -4 to 3: 5 becomes -3.
int Delta(std::uint64_t block, int high) {
    int d = Bits(block, high, high - 2);
    return d >= 4 ? d - 8 : d;
}

// T mode: one colour, and a second one spread by a distance.
void DecodeTMode(std::uint64_t block, std::uint8_t* out) {
    // Red is split around bit 58. That bit and bits 63 to 61 hold no colour here; they take part
    // in the red overflow that selects this mode.
    Rgb c1{Extend4((Bits(block, 60, 59) << 2) | Bits(block, 57, 56)), Extend4(Bits(block, 55, 52)),
           Extend4(Bits(block, 51, 48))};
    Rgb c2{Extend4(Bits(block, 47, 44)), Extend4(Bits(block, 43, 40)), Extend4(Bits(block, 39, 36))};
    // Bit 33 is skipped because it is the differential flag, already known to be set. Bits 35..34
    // = 2 and bit 32 = 1 give entry 5, a distance of 32.
    int d = kDistances[(Bits(block, 35, 34) << 1) | Bits(block, 32, 32)];
    const Rgb paint[4] = {c1, {c2.r + d, c2.g + d, c2.b + d}, c2, {c2.r - d, c2.g - d, c2.b - d}};
    PutPainted(block, paint, out);
}

// H mode: two colours, each spread by the same distance.
void DecodeHMode(std::uint64_t block, std::uint8_t* out) {
    int r1 = Bits(block, 62, 59), g1 = (Bits(block, 58, 56) << 1) | Bits(block, 52, 52);
    int b1 = (Bits(block, 51, 51) << 3) | Bits(block, 49, 47);
    int r2 = Bits(block, 46, 43), g2 = Bits(block, 42, 39), b2 = Bits(block, 38, 35);
    // The order of the two colours supplies the lowest bit of the distance index, so the block
    // needs to store only two. They are compared as packed 4-bit channels, before widening, and
    // equal colours count as 1. With bit 34 set and bit 32 clear, the distance is 32 if the first
    // colour is not smaller, otherwise 23.
    int order = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1 : 0;
    int d = kDistances[(Bits(block, 34, 34) << 2) | (Bits(block, 32, 32) << 1) | order];
    Rgb c1{Extend4(r1), Extend4(g1), Extend4(b1)};
    Rgb c2{Extend4(r2), Extend4(g2), Extend4(b2)};
    const Rgb paint[4] = {{c1.r + d, c1.g + d, c1.b + d},
                          {c1.r - d, c1.g - d, c1.b - d},
                          {c2.r + d, c2.g + d, c2.b + d},
                          {c2.r - d, c2.g - d, c2.b - d}};
    PutPainted(block, paint, out);
}

// Planar mode: a gradient from three colours at the origin, right and below.
void DecodePlanarMode(std::uint64_t block, std::uint8_t* out) {
    Rgb o{Extend6(Bits(block, 62, 57)), Extend7((Bits(block, 56, 56) << 6) | Bits(block, 54, 49)),
          Extend6((Bits(block, 48, 48) << 5) | (Bits(block, 44, 43) << 3) | Bits(block, 41, 39))};
    Rgb h{Extend6((Bits(block, 38, 34) << 1) | Bits(block, 32, 32)), Extend7(Bits(block, 31, 25)),
          Extend6(Bits(block, 24, 19))};
    Rgb v{Extend6(Bits(block, 18, 13)), Extend7(Bits(block, 12, 6)), Extend6(Bits(block, 5, 0))};
    // h and v are the colours at x = 4 and y = 4, just outside the block, so no pixel reaches them
    // fully: from o = 0 to h = 255, the pixel at x = 3, y = 0 gets (765 + 2) >> 2 = 191. Far
    // corners can leave 0..255, and Put clamps them.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            Put(out, x, y,
                {(x * (h.r - o.r) + y * (v.r - o.r) + 4 * o.r + 2) >> 2,
                 (x * (h.g - o.g) + y * (v.g - o.g) + 4 * o.g + 2) >> 2,
                 (x * (h.b - o.b) + y * (v.b - o.b) + 4 * o.b + 2) >> 2});
}

// Writes the 4x4 RGB of one colour block into out (16 pixels, row-major, RGBA with alpha untouched).
// A differential block whose second colour overflows a channel is in another mode: red T, green
// H, blue planar.
void DecodeColorBlock(std::uint64_t block, std::uint8_t* out) {
    bool differential = Bits(block, 33, 33) != 0;
    Rgb base[2];
    if (differential) {
        int r = Bits(block, 63, 59), g = Bits(block, 55, 51), b = Bits(block, 47, 43);
        // The sums are made on the 5-bit values, before widening, since leaving 0..31 is what
        // signals another mode: red 30 with a delta of 3 gives 33, a T block.
        int r2 = r + Delta(block, 58), g2 = g + Delta(block, 50), b2 = b + Delta(block, 42);
        // The order of these tests matters: once red overflows, green and blue bits mean something
        // else and may overflow too.
        if (r2 < 0 || r2 > 31) return DecodeTMode(block, out);
        if (g2 < 0 || g2 > 31) return DecodeHMode(block, out);
        if (b2 < 0 || b2 > 31) return DecodePlanarMode(block, out);
        base[0] = {Extend5(r), Extend5(g), Extend5(b)};
        base[1] = {Extend5(r2), Extend5(g2), Extend5(b2)};
    } else {
        base[0] = {Extend4(Bits(block, 63, 60)), Extend4(Bits(block, 55, 52)), Extend4(Bits(block, 47, 44))};
        base[1] = {Extend4(Bits(block, 59, 56)), Extend4(Bits(block, 51, 48)), Extend4(Bits(block, 43, 40))};
    }
    int table[2] = {Bits(block, 39, 37), Bits(block, 36, 34)};
    bool flip = Bits(block, 32, 32) != 0;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // With flip set the halves are top and bottom, otherwise left and right; each has its
            // own base colour and intensity table.
            int sub = flip ? (y >= 2) : (x >= 2);
            int index = PixelIndex(block, x * 4 + y);
            int magnitude = kIntensityTables[table[sub]][index & 1];
            int modifier = (index & 2) ? -magnitude : magnitude;
            Rgb c = base[sub];
            Put(out, x, y, {c.r + modifier, c.g + modifier, c.b + modifier});
        }
    }
}

// Fills only the alpha byte of each pixel. The 3-bit indices run down the columns from bit 47, so
// pixel 0 uses bits 47..45 and pixel 15 bits 2..0. Base 100, multiplier 3, table 0 and index 7
// give 100 + 14 * 3 = 142.
void DecodeAlphaBlock(std::uint64_t block, std::uint8_t* out) {
    int base = Bits(block, 63, 56);
    int multiplier = Bits(block, 55, 52);
    const int* modifiers = kAlphaTables[Bits(block, 51, 48)];
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            int i = x * 4 + y;
            int index = Bits(block, 47 - 3 * i, 45 - 3 * i);
            out[(y * 4 + x) * 4 + 3] = Clamp(base + modifiers[index] * multiplier);
        }
    }
}

}  // namespace

Image DecodeEtc2(TextureFormat format, int width, int height, std::span<const std::uint8_t> data) {
    if (!IsCompressed(format))
        throw std::invalid_argument("DecodeEtc2 takes an ETC2 format, got " + std::string(TextureFormatName(format)));
    std::size_t needed = TextureDataSize(format, width, height);
    // Surplus bytes are accepted and ignored.
    if (data.size() < needed)
        throw std::invalid_argument("ETC2 data for " + std::to_string(width) + "x" + std::to_string(height) +
                                    " needs " + std::to_string(needed) + " bytes, got " + std::to_string(data.size()));
    bool withAlpha = format == TextureFormat::ETC2_RGBA8;
    std::size_t blockSize = withAlpha ? 16 : 8;
    // Rounded up, so a width of 5 takes two blocks per row.
    int blocksWide = (width + 3) / 4;
    int blocksHigh = (height + 3) / 4;
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::uint8_t block[16 * 4];
    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            const std::uint8_t* source = data.data() + (static_cast<std::size_t>(by) * blocksWide + bx) * blockSize;
            // Colour decoding never touches alpha, so this fill is what makes a format without
            // alpha opaque.
            std::fill(std::begin(block), std::end(block), std::uint8_t{255});
            if (withAlpha) {
                DecodeAlphaBlock(ReadBigEndian64(source), block);
                source += 8;
            }
            DecodeColorBlock(ReadBigEndian64(source), block);
            // Blocks at the right and bottom edges may reach past the image, and only the pixels
            // inside are copied: at width 5 the second block gives just its first column.
            for (int y = 0; y < 4 && by * 4 + y < height; ++y)
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x)
                    std::copy_n(
                        block + (y * 4 + x) * 4, 4,
                        image.pixels.data() + ((static_cast<std::size_t>(by * 4 + y) * width) + bx * 4 + x) * 4);
        }
    }
    return image;
}

}  // namespace engine::gfx
