#pragma once

#include "engine/gfx/text/FontStyle.h"

#include <array>
#include <filesystem>
#include <memory>

namespace engine::gfx {

class Font;

// The app's two faces, normal and bold, loaded from one folder when constructed.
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

private:
    std::array<std::unique_ptr<Font>, FontStyleCount> _fonts;
};

}
