#include "engine/gfx/text/FontLibrary.h"

#include "engine/gfx/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>

namespace engine::gfx {

std::filesystem::path FontLibrary::DefaultFolder() { return "/usr/share/fonts/truetype/dejavu"; }

FontLibrary::FontLibrary(const std::filesystem::path& folder)
    : FontLibrary(folder / NormalFileName, folder / BoldFileName) {}

FontLibrary::FontLibrary(const std::filesystem::path& normalFile, const std::filesystem::path& boldFile) {
    // Fontconfig reads its configuration and font caches at its first use, 3-10 ms, which was
    // the first text of another script (Arabic, Japanese) met while scrolling, on the main
    // thread, in the middle of a frame. The process's first library has a thread of its own
    // read them now; fontconfig makes its configuration safely whichever thread comes first.
    // (Started once the faces loaded, so that a constructor that throws leaves no thread.)
    _fonts[static_cast<int>(FontStyle::Normal)] = Font::Load(normalFile, FontStyle::Normal);
    _fonts[static_cast<int>(FontStyle::Bold)] = Font::Load(boldFile, FontStyle::Bold);
    static std::atomic<bool> loading = false;
    if (!loading.exchange(true))
        _configLoad = std::thread([] {
            pthread_setname_np(pthread_self(), "font-config");
            FcInit();
        });
}

FontLibrary::~FontLibrary() {
    if (_configLoad.joinable()) _configLoad.join();
}

Font& FontLibrary::Get(FontStyle style) {
    const auto index = static_cast<std::size_t>(style);
    if (index >= _fonts.size()) throw std::out_of_range("unknown font style " + std::to_string(index));
    return *_fonts[index];
}

const Font& FontLibrary::Get(FontStyle style) const { return const_cast<FontLibrary*>(this)->Get(style); }

Font* FontLibrary::LoadFallback(const std::string& file, int index, FontStyle style) {
    // The lookup creates an empty slot. A failed load leaves it null, so the next request tries
    // the file again and loops over the map must check for null.
    auto& slot = _fallbackFaces[{file, index, static_cast<int>(style)}];
    if (!slot) {
        try {
            slot = Font::Load(file, style, index);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }
    return slot.get();
}

Font* FontLibrary::Fallback(char32_t codePoint, FontStyle style, bool emoji) {
    // Bit 0 is emoji, the style starts at bit 1 and the code point at bit 8: U+4E2D in bold
    // without emoji gives 0x4E2D02.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(codePoint) << 8) | (static_cast<std::uint64_t>(style) << 1) | (emoji ? 1 : 0);
    // A stored null is an answer too: the search is not repeated for a character that had no font.
    if (const auto found = _fallbackFor.find(key); found != _fallbackFor.end()) return found->second;

    // A face already loaded for an earlier character most often has its neighbours too (one
    // CJK face has every ideograph), and asking fontconfig costs milliseconds.
    Font* chosen = nullptr;
    for (const auto& [where, face] : _fallbackFaces) {
        if (face && face->IsColor() == emoji && face->Style() == style && face->HasGlyph(codePoint)) {
            chosen = face.get();
            break;
        }
    }
    if (chosen) {
        _fallbackFor.emplace(key, chosen);
        return chosen;
    }
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codePoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(emoji ? "emoji" : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, style == FontStyle::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (emoji) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Passing FcFalse for trimming keeps fonts that add no new characters, so a later candidate
    // remains if an earlier file fails to load.
    if (FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < set->nfont && !chosen; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, codePoint))
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            Font* font = LoadFallback(reinterpret_cast<const char*>(file), index, style);
            // The face's own character map has the last word over fontconfig's set. Colour is not
            // checked here, so an emoji request may end with a plain face.
            if (font && font->HasGlyph(codePoint)) chosen = font;
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    _fallbackFor.emplace(key, chosen);
    return chosen;
}

}  // namespace engine::gfx
