/*
 * Owns the fonts, the glyph atlas and the layout, and mirrors atlas pages into textures. Layout
 * and Measure pass straight to the shared layout. A page gets its texture, with all its pixels,
 * when PageTexture first asks for it; from then on SyncPages copies only the rows that have
 * changed.
 */
#include "engine/ui/TextSystem.h"

#include <span>

#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/gfx/text/FontLibrary.h"
#include "engine/gfx/text/GlyphAtlas.h"

namespace engine::ui {

// The members are built in the order of their declaration, and the layout is made from the fonts
// and the atlas, so it has to stay declared after both.
TextSystem::TextSystem(gfx::TextureStore& textures, const std::filesystem::path& fontFolder)
    : _textures(textures),
      _fonts(std::make_unique<gfx::FontLibrary>(fontFolder.empty() ? gfx::FontLibrary::DefaultFolder() : fontFolder)),
      _atlas(std::make_unique<gfx::GlyphAtlas>()),
      _layout(std::make_unique<gfx::TextLayout>(*_fonts, *_atlas)) {}

TextSystem::~TextSystem() = default;

gfx::TextLayoutResult TextSystem::Layout(std::string_view text, const gfx::TextSettings& settings) {
    return _layout->Layout(text, settings);
}

gfx::TextMeasurement TextSystem::Measure(std::string_view text, const gfx::TextSettings& settings) {
    return _layout->Measure(text, settings);
}

const gfx::Texture* TextSystem::PageTexture(int page) {
    if (page < 0 || page >= _atlas->PageCount()) return nullptr;
    // Pages not asked for yet stay as empty references, which SyncPages skips.
    if (static_cast<size_t>(page) >= _pages.size()) _pages.resize(static_cast<size_t>(page) + 1);
    gfx::TextureRef& texture = _pages[static_cast<size_t>(page)];
    if (!texture) {
        const gfx::AtlasPage& pixels = _atlas->Page(page);
        texture =
            _textures.CreatePixels(pixels.width, pixels.height,
                                   pixels.color ? gfx::TextureFormat::RGBA8 : gfx::TextureFormat::R8, pixels.pixels);
        // The new texture already has the whole page, so the next SyncPages need not copy those
        // rows again.
        _atlas->MarkUploaded(page);
    }
    return texture.Get();
}

void TextSystem::SyncPages() {
    for (size_t i = 0; i < _pages.size() && i < static_cast<size_t>(_atlas->PageCount()); ++i) {
        gfx::Texture* texture = _pages[i].Get();
        if (!texture) continue;
        const gfx::AtlasPage& page = _atlas->Page(static_cast<int>(i));
        if (page.dirtyBottom <= page.dirtyTop) continue;
        // Whole rows are copied, at 4 bytes a pixel for a colour page and 1 otherwise. A one-byte
        // page 512 wide with rows 10 to 14 dirty gives 2048 bytes from byte 5120; dirtyBottom
        // itself is not included.
        const size_t rowBytes = static_cast<size_t>(page.width) * (page.color ? 4 : 1);
        auto rows = std::span<const std::uint8_t>(page.pixels)
                        .subspan(static_cast<size_t>(page.dirtyTop) * rowBytes,
                                 static_cast<size_t>(page.dirtyBottom - page.dirtyTop) * rowBytes);
        texture->WritePixels(0, page.dirtyTop, page.width, page.dirtyBottom - page.dirtyTop, rows);
        _atlas->MarkUploaded(static_cast<int>(i));
    }
}

}  // namespace engine::ui
