#include "engine/gfx/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <stdexcept>

namespace engine::gfx {

namespace {

std::uint32_t NextFontId()
{
    static std::uint32_t next = 1;
    return next++;
}

}

// Each font has its own FreeType library handle: FT_Library is not shared between
// threads and fonts are few, so the small cost buys independence from any registry.
struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shapingFont = nullptr;
    FT_F26Dot6 currentSize = 0;

    ~Impl()
    {
        if (shapingFont)
            hb_font_destroy(shapingFont);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

std::unique_ptr<Font> Font::Load(const std::filesystem::path& path, FontStyle style)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw std::runtime_error("font file not found: " + path.string());
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0)
        throw std::runtime_error("FreeType could not be initialised");
    if (FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0)
        throw std::runtime_error("cannot load font file " + path.string());
    if (!FT_IS_SCALABLE(impl->face))
        throw std::runtime_error("font file " + path.string() + " is not a scalable font");
    if (FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0)
        throw std::runtime_error("font file " + path.string() + " has no Unicode character map");

    hb_face_t* shapingFace = hb_ft_face_create_referenced(impl->face);
    impl->shapingFont = hb_font_create(shapingFace);
    hb_face_destroy(shapingFace);
    const int unitsPerEm = impl->face->units_per_EM;
    // Unhinted positions in font units scale linearly, so one shaping serves every size.
    hb_font_set_scale(impl->shapingFont, unitsPerEm, unitsPerEm);

    return std::unique_ptr<Font>(new Font(std::move(impl), path, style));
}

Font::Font(std::unique_ptr<Impl> impl, std::filesystem::path path, FontStyle style)
    : _impl(std::move(impl))
    , _path(std::move(path))
    , _style(style)
    , _id(NextFontId())
{
    const FT_Face face = _impl->face;
    _familyName = face->family_name ? face->family_name : "";
    _unitsPerEm = face->units_per_EM;
    const float em = static_cast<float>(_unitsPerEm);
    _ascender = static_cast<float>(face->ascender) / em;
    _descender = static_cast<float>(-face->descender) / em;
    _lineHeight = static_cast<float>(face->height) / em;
    if (_lineHeight <= 0)
        _lineHeight = _ascender + _descender;
}

Font::~Font() = default;

std::uint32_t Font::GlyphIndex(char32_t codePoint) const
{
    return FT_Get_Char_Index(_impl->face, codePoint);
}

hb_font_t* Font::ShapingFont() const
{
    return _impl->shapingFont;
}

GlyphBitmap Font::RasterizeGlyph(std::uint32_t glyphId, float pixelSize)
{
    if (!(pixelSize > 0) || !std::isfinite(pixelSize))
        throw std::invalid_argument("glyph pixel size must be a positive number");
    const FT_Face face = _impl->face;
    const auto size = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0f));
    if (size != _impl->currentSize) {
        // At 72 dpi one point is one pixel, which allows fractional pixel sizes.
        if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0)
            throw std::runtime_error("font " + _path.string() + " cannot be sized to " + std::to_string(pixelSize) + " px");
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
    if (result.width == 0 || result.height == 0) {
        result.width = 0;
        result.height = 0;
        return result;
    }
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        throw std::runtime_error("font " + _path.string() + " rendered glyph " + std::to_string(glyphId) + " in an unexpected pixel mode");
    result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
    const int pitch = bitmap.pitch;
    for (int row = 0; row < result.height; ++row) {
        // A negative pitch means the rows are stored bottom up.
        const unsigned char* source = pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                                                 : bitmap.buffer + static_cast<std::ptrdiff_t>(result.height - 1 - row) * -pitch;
        std::copy(source, source + result.width, result.pixels.begin() + static_cast<std::ptrdiff_t>(row) * result.width);
    }
    return result;
}

}
