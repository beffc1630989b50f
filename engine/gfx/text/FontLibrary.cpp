#include "engine/gfx/text/FontLibrary.h"

#include "engine/gfx/text/Font.h"

#include <stdexcept>

namespace engine::gfx {

std::filesystem::path FontLibrary::DefaultFolder()
{
    return "/usr/share/fonts/truetype/dejavu";
}

FontLibrary::FontLibrary(const std::filesystem::path& folder)
    : FontLibrary(folder / NormalFileName, folder / BoldFileName)
{
}

FontLibrary::FontLibrary(const std::filesystem::path& normalFile, const std::filesystem::path& boldFile)
{
    _fonts[static_cast<int>(FontStyle::Normal)] = Font::Load(normalFile, FontStyle::Normal);
    _fonts[static_cast<int>(FontStyle::Bold)] = Font::Load(boldFile, FontStyle::Bold);
}

FontLibrary::~FontLibrary() = default;

Font& FontLibrary::Get(FontStyle style)
{
    const auto index = static_cast<std::size_t>(style);
    if (index >= _fonts.size())
        throw std::out_of_range("unknown font style " + std::to_string(index));
    return *_fonts[index];
}

const Font& FontLibrary::Get(FontStyle style) const
{
    return const_cast<FontLibrary*>(this)->Get(style);
}

}
