/*
 * Checks that the font library loads a normal and a bold face with usable metrics and glyphs, and
 * that a missing or unreadable font file ends in a runtime_error. The first test uses the shared
 * TestFonts() library, while the failure tests make their own objects and leave it untouched.
 */
#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/FontLibrary.h"
#include "TestFonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace engine::gfx {
namespace {

TEST(FontLibraryTest, LoadsNormalAndBoldDejaVuSans) {
    FontLibrary& fonts = TestFonts();
    const Font& normal = fonts.Get(FontStyle::Normal);
    const Font& bold = fonts.Get(FontStyle::Bold);
    EXPECT_EQ(normal.FamilyName(), "DejaVu Sans");
    EXPECT_EQ(bold.FamilyName(), "DejaVu Sans");
    EXPECT_EQ(normal.Style(), FontStyle::Normal);
    EXPECT_EQ(bold.Style(), FontStyle::Bold);
    EXPECT_NE(normal.Id(), bold.Id());
    EXPECT_EQ(bold.Path().filename(), FontLibrary::BoldFileName);
    EXPECT_GT(normal.Ascender(), 0);
    EXPECT_GT(normal.Descender(), 0);
    // The small allowance absorbs float rounding in the sum.
    EXPECT_GE(normal.LineHeight(), normal.Ascender() + normal.Descender() - 1e-6f);
    // The faces cover every script the app shows.
    for (char32_t c : {U'A', U'\u0628', U'\u05D0', U'\uFFFD'})
        EXPECT_NE(normal.GlyphIndex(c), 0u) << static_cast<unsigned>(c);
}

TEST(FontLibraryTest, MissingFolderNamesTheFile) {
    try {
        // The constructor itself loads the faces, so a bad folder shows up here and not at the
        // first Get().
        FontLibrary fonts("/nonexistent/fonts");
        FAIL() << "expected a missing font to throw";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("/nonexistent/fonts/DejaVuSans.ttf"));
    }
}

TEST(FontLibraryTest, NonFontFileIsRefused) {
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "not-a-font.ttf";
    // The stream is a temporary, so the file is flushed and closed before Load() opens it.
    std::ofstream(path) << "plain text, not a font";
    EXPECT_THROW(Font::Load(path, FontStyle::Normal), std::runtime_error);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace engine::gfx
