#pragma once

// The codebooks of ETC1/ETC2 colour blocks and EAC alpha blocks, kept once for the decoder, the
// demo scene's encoder and the sample content's encoder.
namespace engine::gfx::etc {

// Intensity modifiers by table: the two magnitudes a pixel index adds (index 0, 1) or subtracts
// (index 2, 3); see Intensity.
inline constexpr int kIntensityTables[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                               {18, 60}, {24, 80}, {33, 106}, {47, 183}};

// The modifier of pixel index 0..3 (msb * 2 + lsb) in `table`.
constexpr int Intensity(int table, int index) {
    const int magnitude = kIntensityTables[table][index & 1];
    return (index & 2) ? -magnitude : magnitude;
}

// Distances of the T and H modes.
inline constexpr int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

// EAC modifiers by table and pixel index; alpha = clamp(base + modifier * multiplier).
inline constexpr int kAlphaTables[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

}  // namespace engine::gfx::etc
