#pragma once

#include "engine/gfx/text/FontStyle.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace engine::gfx {

class Font;

// The app's two faces, normal and bold, loaded from one folder when constructed, and the
// faces fontconfig finds for characters they lack (the Noto families: CJK, Thai, Devanagari,
// colour emoji, ...), loaded on first use and kept. Main thread only.
class FontLibrary {
public:
    static constexpr const char* NormalFileName = "DejaVuSans.ttf";
    static constexpr const char* BoldFileName = "DejaVuSans-Bold.ttf";

    // Where Debian's fonts-dejavu-core installs the faces.
    static std::filesystem::path DefaultFolder();

    // Throws std::runtime_error naming the file when a face is missing or unreadable.
    explicit FontLibrary(const std::filesystem::path& folder = DefaultFolder());
    FontLibrary(const std::filesystem::path& normalFile, const std::filesystem::path& boldFile);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    Font& Get(FontStyle style);
    const Font& Get(FontStyle style) const;

    // The face for a character the style's own face lacks, as fontconfig ranks the installed
    // fonts for a sans-serif text of that weight (a colour emoji face first when `emoji`);
    // null when no installed font has it. Answers are cached per character.
    Font* Fallback(char32_t codePoint, FontStyle style, bool emoji = false);

private:
    Font* LoadFallback(const std::string& file, int index, FontStyle style);

    std::array<std::unique_ptr<Font>, FontStyleCount> _fonts;
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<Font>> _fallbackFaces;
    std::unordered_map<std::uint64_t, Font*> _fallbackFor;
    // Reads fontconfig's configuration off the main thread (the process's first library only).
    std::thread _configLoad;
};

}  // namespace engine::gfx
