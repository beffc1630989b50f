#pragma once

#include "tools/sample_content/Canvas.h"

#include <filesystem>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace tools::sample_content {

// Draws UTF-8 text onto a canvas with one FreeType face.
class TextPainter {
public:
    static std::filesystem::path DefaultFont();

    // Throws std::runtime_error when the face cannot be loaded.
    explicit TextPainter(const std::filesystem::path& fontFile = DefaultFont());
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    int Measure(const std::string& utf8, int pixelSize);
    // Words of `utf8` in lines no wider than maxWidth (a single long word stands alone).
    std::vector<std::string> Wrap(const std::string& utf8, int pixelSize, int maxWidth);
    // Draws one line centred on centreX, with its baseline at baselineY.
    void DrawCentred(Canvas& canvas, const std::string& utf8, int pixelSize, int centreX, int baselineY, Rgba colour);

private:
    FT_LibraryRec_* _library = nullptr;
    FT_FaceRec_* _face = nullptr;
};

}  // namespace tools::sample_content
