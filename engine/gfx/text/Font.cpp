/*
 * Loads one font face and serves its metrics, character lookups, advances and glyph bitmaps. Load
 * opens the face in FreeType, wraps it in a HarfBuzz font scaled to font units, and hands both to
 * the constructor, which turns the metrics into ems. RasterizeGlyph renders outlines to coverage,
 * or passes a bitmap-only colour font to RasterizeColorGlyph, which picks a strike and shrinks it.
 * Both change the size set on the FT_Face, and currentSize records what that size is.
 */
#include "engine/gfx/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine::gfx {

namespace {

// Ids count up from 1, and a destroyed font's id is not handed out again. The counter has no lock,
// so fonts must be loaded from one thread.
std::uint32_t NextFontId() {
    static std::uint32_t next = 1;
    return next++;
}

}  // namespace

// Each font has its own FreeType library handle: FT_Library is not shared between
// threads and fonts are few, so the small cost buys independence from any registry.
struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shapingFont = nullptr;
    // Size last set on the face in 1/64 pixel, 0 before the first; -1 means a bitmap strike is
    // selected.
    FT_F26Dot6 currentSize = 0;

    // The order matters: the HarfBuzz font holds a reference to the face, and FT_Done_FreeType
    // destroys every face the library still has, so the library goes last. The null checks serve a
    // Load that threw halfway.
    ~Impl() {
        if (shapingFont) hb_font_destroy(shapingFont);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

std::unique_ptr<Font> Font::Load(const std::filesystem::path& path, FontStyle style, int faceIndex) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw std::runtime_error("font file not found: " + path.string());
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) throw std::runtime_error("FreeType could not be initialised");
    if (FT_New_Face(impl->library, path.c_str(), faceIndex, &impl->face) != 0)
        throw std::runtime_error("cannot load font file " + path.string());
    const bool colorBitmaps = FT_HAS_COLOR(impl->face) && FT_HAS_FIXED_SIZES(impl->face);
    if (!FT_IS_SCALABLE(impl->face) && !colorBitmaps)
        throw std::runtime_error("font file " + path.string() + " is not a scalable font");
    // GlyphIndex passes code points straight to FreeType, which reads them through the selected
    // character map.
    if (FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0)
        throw std::runtime_error("font file " + path.string() + " has no Unicode character map");

    hb_face_t* shapingFace = hb_ft_face_create_referenced(impl->face);
    impl->shapingFont = hb_font_create(shapingFace);
    // FreeType reports no em size for a font of bitmaps only (colour emoji); its head table has one.
    const int unitsPerEm =
        impl->face->units_per_EM > 0 ? impl->face->units_per_EM : static_cast<int>(hb_face_get_upem(shapingFace));
    hb_face_destroy(shapingFace);
    // Unhinted positions in font units scale linearly, so one shaping serves every size.
    hb_font_set_scale(impl->shapingFont, unitsPerEm, unitsPerEm);

    auto font = std::unique_ptr<Font>(new Font(std::move(impl), path, style, unitsPerEm));
    // A face with outlines as well as colour strikes counts as not colour and goes through the
    // outline path.
    font->_color = colorBitmaps && !FT_IS_SCALABLE(font->_impl->face);
    return font;
}

Font::Font(std::unique_ptr<Impl> impl, std::filesystem::path path, FontStyle style, int unitsPerEm)
    : _impl(std::move(impl)), _path(std::move(path)), _style(style), _id(NextFontId()) {
    const FT_Face face = _impl->face;
    _familyName = face->family_name ? face->family_name : "";
    _unitsPerEm = unitsPerEm;
    const float em = static_cast<float>(_unitsPerEm);
    _ascender = static_cast<float>(face->ascender) / em;
    // FreeType gives a descender below the baseline as negative, so the sign is flipped: with 2048
    // units per em, -483 becomes about 0.236.
    _descender = static_cast<float>(-face->descender) / em;
    _lineHeight = static_cast<float>(face->height) / em;
    if (_lineHeight <= 0) _lineHeight = _ascender + _descender;
}

// Defined here because unique_ptr can only delete Impl where the type is complete.
Font::~Font() = default;

std::uint32_t Font::GlyphIndex(char32_t codePoint) const { return FT_Get_Char_Index(_impl->face, codePoint); }

float Font::GlyphAdvance(std::uint32_t glyphId) const {
    // The shaping font's scale is the em size, so 1024 units in a 2048-unit em give 0.5, which is
    // 8 pixels at size 16.
    return static_cast<float>(hb_font_get_glyph_h_advance(_impl->shapingFont, glyphId)) /
           static_cast<float>(_unitsPerEm);
}

hb_font_t* Font::ShapingFont() const { return _impl->shapingFont; }

GlyphBitmap Font::RasterizeGlyph(std::uint32_t glyphId, float pixelSize) {
    // Written as a negation so that NaN is refused as well.
    if (!(pixelSize > 0) || !std::isfinite(pixelSize))
        throw std::invalid_argument("glyph pixel size must be a positive number");
    if (_color) return RasterizeColorGlyph(glyphId, pixelSize);
    const FT_Face face = _impl->face;
    // The size is handed over in 1/64 pixel: 12.5 becomes 800.
    const auto size = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0f));
    if (size != _impl->currentSize) {
        // At 72 dpi one point is one pixel, which allows fractional pixel sizes.
        if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0)
            throw std::runtime_error("font " + _path.string() + " cannot be sized to " + std::to_string(pixelSize) +
                                     " px");
        // Stored only after success, so a failed size is tried again on the next call.
        _impl->currentSize = size;
    }
    // Light hinting only moves points vertically, so bitmaps stay true to the unhinted
    // advances the layout uses.
    if (FT_Load_Glyph(face, glyphId, FT_LOAD_TARGET_LIGHT) != 0)
        throw std::runtime_error("font " + _path.string() + " cannot load glyph " + std::to_string(glyphId));
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
        throw std::runtime_error("font " + _path.string() + " cannot render glyph " + std::to_string(glyphId));

    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphBitmap result;
    result.width = static_cast<int>(bitmap.width);
    result.height = static_cast<int>(bitmap.rows);
    result.bearingX = slot->bitmap_left;
    result.bearingY = slot->bitmap_top;
    // A glyph without ink, such as a space, is a valid result with no pixels.
    if (result.width == 0 || result.height == 0) {
        result.width = 0;
        result.height = 0;
        return result;
    }
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        throw std::runtime_error("font " + _path.string() + " rendered glyph " + std::to_string(glyphId) +
                                 " in an unexpected pixel mode");
    result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
    const int pitch = bitmap.pitch;
    // Rows are packed without the padding that pitch may include. With 3 rows and a pitch of -8,
    // the top row is read from offset 16.
    for (int row = 0; row < result.height; ++row) {
        // A negative pitch means the rows are stored bottom up.
        const unsigned char* source =
            pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                       : bitmap.buffer + static_cast<std::ptrdiff_t>(result.height - 1 - row) * -pitch;
        std::copy(source, source + result.width,
                  result.pixels.begin() + static_cast<std::ptrdiff_t>(row) * result.width);
    }
    return result;
}

// A colour bitmap font has fixed strikes; the glyph comes at the strike nearest above the
// size (or the largest) and is scaled down here by averaging, premultiplied, the source pixels
// each target pixel covers.
GlyphBitmap Font::RasterizeColorGlyph(std::uint32_t glyphId, float pixelSize) {
    const FT_Face face = _impl->face;
    int strike = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.0f;
        const float best = static_cast<float>(face->available_sizes[strike].y_ppem) / 64.0f;
        // With strikes 20, 32, 64 and 128 and size 40, the choice climbs from 20 to 32 to 64 and
        // stays, since 128 is not below 64. When every strike is too small, the largest wins.
        if ((best < pixelSize && ppem > best) || (ppem >= pixelSize && ppem < best)) strike = i;
    }
    if (FT_Select_Size(face, strike) != 0)
        throw std::runtime_error("font " + _path.string() + " cannot select its bitmap strike");
    // Selecting a strike changed the face's size; -1 equals no requested size, so a remembered
    // outline size cannot be mistaken for the current one.
    _impl->currentSize = -1;
    if (FT_Load_Glyph(face, glyphId, FT_LOAD_COLOR) != 0)
        throw std::runtime_error("font " + _path.string() + " cannot load glyph " + std::to_string(glyphId));
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphBitmap result;
    result.color = true;
    if (bitmap.width == 0 || bitmap.rows == 0) return result;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
        throw std::runtime_error("font " + _path.string() + " rendered colour glyph " + std::to_string(glyphId) +
                                 " in an unexpected pixel mode");
    const float strikeSize = static_cast<float>(face->size->metrics.y_ppem);
    // y_ppem here is in whole pixels, unlike in available_sizes. Bitmaps are shrunk but never
    // enlarged: with a strike of 128, size 32 gives 0.25 and size 150 gives 1.
    const float scale = strikeSize > 0 ? std::min(1.0f, pixelSize / strikeSize) : 1.0f;
    const int sourceWidth = static_cast<int>(bitmap.width);
    const int sourceHeight = static_cast<int>(bitmap.rows);
    result.width = std::max(1, static_cast<int>(std::lround(static_cast<float>(sourceWidth) * scale)));
    result.height = std::max(1, static_cast<int>(std::lround(static_cast<float>(sourceHeight) * scale)));
    result.bearingX = static_cast<int>(std::lround(static_cast<float>(slot->bitmap_left) * scale));
    result.bearingY = static_cast<int>(std::lround(static_cast<float>(slot->bitmap_top) * scale));
    result.pixels.assign(static_cast<std::size_t>(result.width) * result.height * 4, 0);
    // The step comes from the rounded size, not from scale, so the target pixels span the whole
    // source. A width of 10 shrunk to 4 has a step of 2.5 and covers columns 0-1, 2-4, 5-6 and
    // 7-9.
    const float stepX = static_cast<float>(sourceWidth) / static_cast<float>(result.width);
    const float stepY = static_cast<float>(sourceHeight) / static_cast<float>(result.height);
    for (int y = 0; y < result.height; ++y) {
        const int y0 = static_cast<int>(static_cast<float>(y) * stepY);
        // At least one row is taken, and likewise one column below, so count is never zero.
        const int y1 = std::max(y0 + 1, std::min(sourceHeight, static_cast<int>(static_cast<float>(y + 1) * stepY)));
        for (int x = 0; x < result.width; ++x) {
            const int x0 = static_cast<int>(static_cast<float>(x) * stepX);
            const int x1 = std::max(x0 + 1, std::min(sourceWidth, static_cast<int>(static_cast<float>(x + 1) * stepX)));
            // Summed in RGBA order, hence the source indexes 2, 1, 0, 3. Averaging premultiplied
            // values keeps transparent pixels from tinting the edges.
            float sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(sy) * bitmap.pitch;
                for (int sx = x0; sx < x1; ++sx) {
                    // FreeType's BGRA is premultiplied.
                    sum[0] += row[sx * 4 + 2];
                    sum[1] += row[sx * 4 + 1];
                    sum[2] += row[sx * 4 + 0];
                    sum[3] += row[sx * 4 + 3];
                }
            }
            const float count = static_cast<float>((y1 - y0) * (x1 - x0));
            const float alpha = sum[3] / count;
            std::uint8_t* out = &result.pixels[(static_cast<std::size_t>(y) * result.width + x) * 4];
            // Divides the alpha back out: an average red of 64 at alpha 128 gives 127.5, stored as
            // 128. A fully transparent pixel becomes black to avoid dividing by zero, and the cap
            // keeps the result within a byte.
            for (int c = 0; c < 3; ++c)
                out[c] = alpha > 0
                             ? static_cast<std::uint8_t>(std::min(255.0f, std::round(sum[c] / count * 255.0f / alpha)))
                             : 0;
            out[3] = static_cast<std::uint8_t>(std::round(alpha));
        }
    }
    return result;
}

}  // namespace engine::gfx
