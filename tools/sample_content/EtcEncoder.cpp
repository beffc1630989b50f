/*
 * Compresses a canvas into ETC blocks of 4 by 4 pixels, with an optional EAC alpha block before
 * each colour block, and can put a PKM header in front of the data. The picture encoders check the
 * size, cut out blocks in row order and append the encoded bytes. A colour block is the best of
 * four layouts, each of which averages two halves and searches the intensity tables for them; an
 * alpha block comes from a search over base, multiplier and table. Each block is built as a 64-bit
 * number and stored highest byte first.
 */
#include "tools/sample_content/EtcEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/gfx/EtcTables.h"

namespace tools::sample_content {

namespace {

using engine::gfx::etc::Intensity;
// EAC modifiers by table and pixel index; alpha = clamp(base + modifier * multiplier).
constexpr auto& AlphaTables = engine::gfx::etc::kAlphaTables;
// Table 13 has a zero modifier (index 4): a block of one alpha value is encoded exactly.
constexpr int ExactAlphaTable = 13;
constexpr int ExactAlphaIndex = 4;

int Clamp255(int value) { return std::clamp(value, 0, 255); }

// Best table for one half of a block, with its summed squared error. Entries of `indices` that
// belong to the other half stay 0.
struct SubBlockFit {
    int table = 0;
    long error = 0;
    std::array<int, 16> indices{};  // by pixel (row-major), only for this sub-block's pixels
};

// With `flip` the halves are top and bottom, otherwise left and right; both ways each half has 8
// pixels.
bool InFirstSubBlock(int pixel, bool flip) {
    int x = pixel % 4;
    int y = pixel / 4;
    return flip ? y < 2 : x < 2;
}

// Tries all eight tables around a fixed base colour, giving each pixel the nearest of four
// candidates. `base` must already be expanded to 8 bits per channel. On equal errors the lower
// table and the lower index win.
SubBlockFit FitSubBlock(const EtcEncoder::Pixels& pixels, bool flip, bool first, const int base[3]) {
    int members[8];
    int count = 0;
    for (int pixel = 0; pixel < 16; ++pixel) {
        if (InFirstSubBlock(pixel, flip) == first) members[count++] = pixel;
    }
    SubBlockFit best;
    best.error = std::numeric_limits<long>::max();
    for (int table = 0; table < 8; ++table) {
        // The four candidate colours of this table, clamped once.
        int candidates[4][3];
        for (int index = 0; index < 4; ++index) {
            for (int c = 0; c < 3; ++c) candidates[index][c] = Clamp255(base[c] + Intensity(table, index));
        }
        long error = 0;
        int indices[8];
        // Stops once this table can no longer win. The indices are then incomplete, but the strict
        // comparison after the loop keeps them from being copied.
        for (int k = 0; k < count && error < best.error; ++k) {
            const Rgba& p = pixels[members[k]];
            long bestPixel = std::numeric_limits<long>::max();
            for (int index = 0; index < 4; ++index) {
                long dr = candidates[index][0] - p.r;
                long dg = candidates[index][1] - p.g;
                long db = candidates[index][2] - p.b;
                long pixelError = dr * dr + dg * dg + db * db;
                if (pixelError < bestPixel) {
                    bestPixel = pixelError;
                    indices[k] = index;
                }
            }
            error += bestPixel;
        }
        if (error < best.error) {
            best.error = error;
            best.table = table;
            for (int k = 0; k < count; ++k) best.indices[members[k]] = indices[k];
        }
    }
    return best;
}

// The default error is the largest possible, so an untouched candidate marks a layout that cannot
// be used and loses to any real one.
struct Candidate {
    long error = std::numeric_limits<long>::max();
    std::uint64_t bits = 0;
};

void PutBigEndian(std::uint64_t bits, EtcEncoder::Block& block) {
    for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

std::uint64_t ReadBigEndian(const EtcEncoder::Block& block) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | block[i];
    return bits;
}

// Encodes the block in one layout. Differential mode stores the first base in 5 bits per channel
// and the second as a small difference; the other mode stores both bases in 4 bits per channel.
Candidate TryMode(const EtcEncoder::Pixels& pixels, bool flip, bool differential) {
    double sums[2][3] = {};
    for (int pixel = 0; pixel < 16; ++pixel) {
        int half = InFirstSubBlock(pixel, flip) ? 0 : 1;
        sums[half][0] += pixels[pixel].r;
        sums[half][1] += pixels[pixel].g;
        sums[half][2] += pixels[pixel].b;
    }
    int quantised[2][3];
    int expanded[2][3];
    int levels = differential ? 31 : 15;
    for (int half = 0; half < 2; ++half) {
        for (int c = 0; c < 3; ++c) {
            // Rounds the average of the 8 pixels to the stored precision. An average of 100
            // becomes 12 of 31 in differential mode, or 6 of 15 otherwise.
            int q = static_cast<int>(std::lround(sums[half][c] / 8.0 * levels / 255.0));
            quantised[half][c] = q;
            // Repeats the high bits in the low ones so that the top level reaches 255: 12 of 31
            // expands to 99 and 6 of 15 to 102. Fitting against these values, not the raw
            // averages, makes the error match what a decoder will show.
            expanded[half][c] = differential ? (q << 3) | (q >> 2) : (q << 4) | q;
        }
    }
    int delta[3];
    if (differential) {
        for (int c = 0; c < 3; ++c) {
            delta[c] = quantised[1][c] - quantised[0][c];
            // The difference has three signed bits, -4 to 3. If one channel falls outside, the
            // default candidate is returned and loses the comparison.
            if (delta[c] < -4 || delta[c] > 3) return {};
        }
    }

    SubBlockFit fits[2] = {FitSubBlock(pixels, flip, true, expanded[0]), FitSubBlock(pixels, flip, false, expanded[1])};
    Candidate candidate;
    candidate.error = fits[0].error + fits[1].error;
    std::uint64_t bits = 0;
    if (differential) {
        // Masking with 7 keeps the low three bits of the two's complement value, so -1 is stored
        // as 7 and cannot spill into neighbouring fields.
        bits |= static_cast<std::uint64_t>(quantised[0][0]) << 59 | static_cast<std::uint64_t>(delta[0] & 7) << 56;
        bits |= static_cast<std::uint64_t>(quantised[0][1]) << 51 | static_cast<std::uint64_t>(delta[1] & 7) << 48;
        bits |= static_cast<std::uint64_t>(quantised[0][2]) << 43 | static_cast<std::uint64_t>(delta[2] & 7) << 40;
    } else {
        bits |= static_cast<std::uint64_t>(quantised[0][0]) << 60 | static_cast<std::uint64_t>(quantised[1][0]) << 56;
        bits |= static_cast<std::uint64_t>(quantised[0][1]) << 52 | static_cast<std::uint64_t>(quantised[1][1]) << 48;
        bits |= static_cast<std::uint64_t>(quantised[0][2]) << 44 | static_cast<std::uint64_t>(quantised[1][2]) << 40;
    }
    bits |= static_cast<std::uint64_t>(fits[0].table) << 37 | static_cast<std::uint64_t>(fits[1].table) << 34;
    bits |= static_cast<std::uint64_t>(differential) << 33 | static_cast<std::uint64_t>(flip) << 32;
    for (int pixel = 0; pixel < 16; ++pixel) {
        int index = fits[InFirstSubBlock(pixel, flip) ? 0 : 1].indices[pixel];
        // Pixel indices run down the columns: (x, y) is bit x * 4 + y.
        int bit = (pixel % 4) * 4 + pixel / 4;
        // The high bits of the 16 indices fill bits 16 to 31 and the low bits fill bits 0 to 15.
        // Pixel 6 is at (2, 1), so its bit is 9, and index 3 there sets bits 25 and 9.
        bits |= static_cast<std::uint64_t>(index >> 1) << (16 + bit);
        bits |= static_cast<std::uint64_t>(index & 1) << bit;
    }
    candidate.bits = bits;
    return candidate;
}

// Copies a block in row-major order. It reads through the unchecked At, so the whole block must
// lie on the canvas; RequireBlocks ensures that for the picture encoders.
EtcEncoder::Pixels BlockAt(const Canvas& canvas, int blockX, int blockY) {
    EtcEncoder::Pixels pixels;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) pixels[y * 4 + x] = canvas.At(blockX * 4 + x, blockY * 4 + y);
    }
    return pixels;
}

void RequireBlocks(const Canvas& canvas) {
    if (canvas.Width() % 4 != 0 || canvas.Height() % 4 != 0)
        throw std::invalid_argument("ETC pictures need a width and height that are multiples of 4");
}

}  // namespace

// Non-differential layouts have no range limit on their bases, so there is always a usable result
// even when both differential ones are rejected. On a tie the earlier layout stays: unflipped
// before flipped, differential before not.
EtcEncoder::Block EtcEncoder::EncodeColourBlock(const Pixels& pixels) {
    Candidate best;
    for (bool flip : {false, true}) {
        for (bool differential : {true, false}) {
            Candidate candidate = TryMode(pixels, flip, differential);
            if (candidate.error < best.error) best = candidate;
        }
    }
    Block block;
    PutBigEndian(best.bits, block);
    return block;
}

// Picks the base, multiplier and table with the smallest squared alpha error. If all 16 alphas are
// equal the search is skipped and the starting values are stored, which decode to base plus zero.
EtcEncoder::Block EtcEncoder::EncodeAlphaBlock(const Pixels& pixels) {
    int low = 255;
    int high = 0;
    for (const Rgba& p : pixels) {
        low = std::min<int>(low, p.a);
        high = std::max<int>(high, p.a);
    }

    int bestBase = low;
    int bestMultiplier = 1;
    int bestTable = ExactAlphaTable;
    std::array<int, 16> bestIndices;
    bestIndices.fill(ExactAlphaIndex);
    if (low != high) {
        auto fit = [&](int table, int multiplier, int base, long bound, std::array<int, 16>& indices) {
            long error = 0;
            // Gives up at `bound`, leaving later indices unset; the callers accept only an error
            // strictly below the bound, so a partial result is never used.
            for (int pixel = 0; pixel < 16 && error < bound; ++pixel) {
                long bestPixel = std::numeric_limits<long>::max();
                for (int index = 0; index < 8; ++index) {
                    long difference = Clamp255(base + AlphaTables[table][index] * multiplier) - pixels[pixel].a;
                    if (difference * difference < bestPixel) {
                        bestPixel = difference * difference;
                        indices[pixel] = index;
                    }
                }
                error += bestPixel;
            }
            return error;
        };
        // Every table and multiplier with the base that centres its range on the block's,
        // then the best of those nudged up and down.
        long bestError = std::numeric_limits<long>::max();
        for (int table = 0; table < 16; ++table) {
            const int* modifiers = AlphaTables[table];
            // This is the sum of the largest and smallest modifiers, not their difference. Half of
            // it times the multiplier is how far the middle of the reachable range lies from the
            // base.
            int spread = *std::max_element(modifiers, modifiers + 8) + *std::min_element(modifiers, modifiers + 8);
            // Starts at 1 because a multiplier of 0 would reduce all eight candidates to the base;
            // 15 is the most its four bits hold.
            for (int multiplier = 1; multiplier < 16; ++multiplier) {
                // Puts the middle of the range on the middle of the block's alphas. For alphas 100
                // to 200, a spread of -1 and multiplier 10, the base is (300 + 10) / 2 = 155.
                int base = Clamp255(static_cast<int>(std::lround((low + high - multiplier * spread) / 2.0)));
                std::array<int, 16> indices{};
                long error = fit(table, multiplier, base, bestError, indices);
                if (error < bestError) {
                    bestError = error;
                    bestBase = base;
                    bestMultiplier = multiplier;
                    bestTable = table;
                    bestIndices = indices;
                }
            }
        }
        // Kept apart from bestBase, which changes inside the loop, so the window stays at four
        // steps either side of the first result.
        int centre = bestBase;
        for (int base = std::max(0, centre - 4); base <= std::min(255, centre + 4); ++base) {
            std::array<int, 16> indices{};
            long error = fit(bestTable, bestMultiplier, base, bestError, indices);
            if (error < bestError) {
                bestError = error;
                bestBase = base;
                bestIndices = indices;
            }
        }
    }

    // From the top: 8 bits of base, 4 of multiplier, 4 of table, then sixteen 3-bit indices in the
    // low 48 bits.
    std::uint64_t bits = static_cast<std::uint64_t>(bestBase) << 56 | static_cast<std::uint64_t>(bestMultiplier) << 52 |
                         static_cast<std::uint64_t>(bestTable) << 48;
    for (int pixel = 0; pixel < 16; ++pixel) {
        int order = (pixel % 4) * 4 + pixel / 4;  // down the columns, first pixel in the highest bits
        // The first pixel in column order lands at bit 45 and the last at bit 0.
        bits |= static_cast<std::uint64_t>(bestIndices[pixel]) << (45 - 3 * order);
    }
    Block block;
    PutBigEndian(bits, block);
    return block;
}

// Reverses EncodeAlphaBlock with the same field positions, column order and clamping, so the two
// must change together. The result is row-major.
std::array<std::uint8_t, 16> EtcEncoder::DecodeAlphaBlock(const Block& block) {
    std::uint64_t bits = ReadBigEndian(block);
    int base = static_cast<int>(bits >> 56);
    int multiplier = static_cast<int>((bits >> 52) & 15);
    int table = static_cast<int>((bits >> 48) & 15);
    std::array<std::uint8_t, 16> alpha{};
    for (int pixel = 0; pixel < 16; ++pixel) {
        int order = (pixel % 4) * 4 + pixel / 4;
        int index = static_cast<int>((bits >> (45 - 3 * order)) & 7);
        alpha[pixel] = static_cast<std::uint8_t>(Clamp255(base + AlphaTables[table][index] * multiplier));
    }
    return alpha;
}

// Yields 8 bytes per block, blocks left to right and then top to bottom, so an 8 by 4 canvas gives
// 16 bytes. Alpha is ignored. Throws if a side is not a multiple of 4.
std::vector<std::uint8_t> EtcEncoder::EncodeRgb(const Canvas& canvas) {
    RequireBlocks(canvas);
    std::vector<std::uint8_t> data;
    for (int by = 0; by < canvas.Height() / 4; ++by) {
        for (int bx = 0; bx < canvas.Width() / 4; ++bx) {
            Block colour = EncodeColourBlock(BlockAt(canvas, bx, by));
            data.insert(data.end(), colour.begin(), colour.end());
        }
    }
    return data;
}

// Yields 16 bytes per block, with the alpha half first. Colour is fitted without regard to alpha,
// so transparent pixels weigh as much as opaque ones.
std::vector<std::uint8_t> EtcEncoder::EncodeRgbaEac(const Canvas& canvas) {
    RequireBlocks(canvas);
    std::vector<std::uint8_t> data;
    for (int by = 0; by < canvas.Height() / 4; ++by) {
        for (int bx = 0; bx < canvas.Width() / 4; ++bx) {
            Pixels pixels = BlockAt(canvas, bx, by);
            Block alpha = EncodeAlphaBlock(pixels);
            Block colour = EncodeColourBlock(pixels);
            data.insert(data.end(), alpha.begin(), alpha.end());
            data.insert(data.end(), colour.begin(), colour.end());
        }
    }
    return data;
}

// Builds a 16-byte header, with numbers highest byte first, and appends the data unchanged.
// Neither `dataType` nor the size is checked against the data, so the caller must pass matching
// values. Sizes must fit in 16 bits, as higher bits are dropped.
std::vector<std::uint8_t> EtcEncoder::WrapPkm(std::uint16_t dataType, int width, int height,
                                              const std::vector<std::uint8_t>& data) {
    auto put16 = [](std::vector<std::uint8_t>& out, int value) {
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    };
    std::vector<std::uint8_t> file = {'P', 'K', 'M', ' ', '2', '0'};
    put16(file, dataType);
    // The padded size comes before the real one, rounded up to whole blocks: a width of 10 is
    // written as 12 here and as 10 below.
    put16(file, (width + 3) / 4 * 4);
    put16(file, (height + 3) / 4 * 4);
    put16(file, width);
    put16(file, height);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

}  // namespace tools::sample_content
