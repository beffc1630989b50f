/*
 * Measures, wraps and draws UTF-8 text on a canvas through FreeType. One library and one face are
 * opened in the constructor and kept until the destructor. The pixel size is state of that face,
 * so measuring and drawing each set it before loading glyphs. Text is decoded to code points and
 * handled one glyph at a time, without kerning or shaping.
 */
#include "tools/sample_content/TextPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sstream>
#include <stdexcept>

namespace tools::sample_content {

namespace {

// The lead byte gives the length and its low bits; each following byte adds six more. For C3 A9
// the length is 2, C3 & 1F is 3, and 3 << 6 | 29 gives E9 (all hexadecimal). The input is expected
// to be valid UTF-8; a sequence cut off by the end of the text is not read past it.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
    std::vector<char32_t> codepoints;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t codepoint = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            codepoint = (codepoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        codepoints.push_back(codepoint);
        i += static_cast<std::size_t>(length);
    }
    return codepoints;
}

}  // namespace

std::filesystem::path TextPainter::DefaultFont() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

TextPainter::TextPainter(const std::filesystem::path& fontFile) {
    if (FT_Init_FreeType(&_library) != 0) throw std::runtime_error("FreeType did not start");
    if (FT_New_Face(_library, fontFile.c_str(), 0, &_face) != 0) {
        // A destructor does not run when its constructor throws, so the library is released by
        // hand here.
        FT_Done_FreeType(_library);
        throw std::runtime_error("cannot load font " + fontFile.string() + " (fonts-dejavu-core installs it)");
    }
}

TextPainter::~TextPainter() {
    // The face goes first: closing the library also destroys faces still open in it.
    FT_Done_Face(_face);
    FT_Done_FreeType(_library);
}

// Advances are in 1/64 pixel, so they are summed first and shifted once, 1280 becoming 20. A glyph
// that fails to load adds no width, just as DrawCentred skips it.
int TextPainter::Measure(const std::string& utf8, int pixelSize) {
    FT_Set_Pixel_Sizes(_face, 0, static_cast<FT_UInt>(pixelSize));
    long width = 0;
    for (char32_t codepoint : DecodeUtf8(utf8)) {
        if (FT_Load_Char(_face, codepoint, FT_LOAD_DEFAULT) == 0) width += _face->glyph->advance.x;
    }
    return static_cast<int>(width >> 6);
}

// Greedy wrapping: a word joins the line while the result still fits. A single word wider than
// maxWidth is kept whole on its own line. Runs of spaces shrink to one, and blank text gives no
// lines.
std::vector<std::string> TextPainter::Wrap(const std::string& utf8, int pixelSize, int maxWidth) {
    std::vector<std::string> lines;
    std::istringstream words(utf8);
    std::string word;
    std::string line;
    while (words >> word) {
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && Measure(candidate, pixelSize) > maxWidth) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void TextPainter::DrawCentred(Canvas& canvas, const std::string& utf8, int pixelSize, int centreX, int baselineY,
                              Rgba colour) {
    int penX = centreX - Measure(utf8, pixelSize) / 2;
    FT_Set_Pixel_Sizes(_face, 0, static_cast<FT_UInt>(pixelSize));
    for (char32_t codepoint : DecodeUtf8(utf8)) {
        if (FT_Load_Char(_face, codepoint, FT_LOAD_RENDER) != 0) continue;
        // The slot belongs to the face and is overwritten by the next load, so the bitmap has to
        // be used within this pass.
        FT_GlyphSlot glyph = _face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // Rendering gives one coverage byte per pixel, 0 to 255. Rows lie pitch bytes
                // apart, which may be more than the width.
                int coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                // bitmap_top counts upwards from the baseline while canvas rows grow downwards,
                // hence the subtraction: with a baseline of 84 and a top of 41 the first row is
                // 43.
                canvas.Blend(penX + glyph->bitmap_left + static_cast<int>(column),
                             baselineY - glyph->bitmap_top + static_cast<int>(row), colour, coverage);
            }
        }
        penX += static_cast<int>(glyph->advance.x >> 6);
    }
}

}  // namespace tools::sample_content
