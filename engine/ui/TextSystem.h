#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/gfx/TextureRef.h"
#include "engine/gfx/text/TextLayout.h"

namespace engine::gfx {
class FontLibrary;
class GlyphAtlas;
class Texture;
class TextureStore;
}  // namespace engine::gfx

namespace engine::ui {

// The text machinery the labels share: the two faces, the glyph atlas, the layout with its
// shaping cache, and the atlas pages as R8 textures of the store, so the renderer draws glyph
// runs like any other quads. Main thread only.
class TextSystem {
public:
    // Throws std::runtime_error naming the face when a font cannot be loaded.
    TextSystem(gfx::TextureStore& textures, const std::filesystem::path& fontFolder);
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    gfx::TextLayoutResult Layout(std::string_view text, const gfx::TextSettings& settings);
    gfx::TextMeasurement Measure(std::string_view text, const gfx::TextSettings& settings);

    // The texture of an atlas page, made on first use.
    const gfx::Texture* PageTexture(int page);
    // Copies the atlas rows written since the last call into the page textures; the draw list
    // builder calls it once the labels of the frame are laid out.
    void SyncPages();

    gfx::FontLibrary& Fonts() { return *_fonts; }
    // The shaping the labels use, for controls that place things between glyphs (a caret).
    gfx::TextShaper& Shaper() { return _layout->Shaper(); }
    gfx::GlyphAtlas& Atlas() { return *_atlas; }

private:
    gfx::TextureStore& _textures;
    std::unique_ptr<gfx::FontLibrary> _fonts;
    std::unique_ptr<gfx::GlyphAtlas> _atlas;
    std::unique_ptr<gfx::TextLayout> _layout;
    std::vector<gfx::TextureRef> _pages;
};

}  // namespace engine::ui
