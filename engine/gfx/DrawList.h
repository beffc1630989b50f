#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace engine::gfx {

class Texture;
class TextureRef;

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Screen pixels, origin top-left, y down.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Whole frame pixels, origin top-left, y down.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Straight (not premultiplied) alpha, each channel 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class DrawCommandKind {
    // colour * texture (or the colour alone when there is no texture).
    Quad,
    // The colour with its alpha times the texture's alpha: a glyph from a font atlas. An R8
    // atlas samples as white with red as alpha, so RGBA8 and R8 atlases both work.
    Glyph,
    // Intersects the clip with rect until the matching PopClip.
    PushClip,
    PopClip,
};

// One entry of the draw list. Corners and uvs go top-left, top-right, bottom-right,
// bottom-left; uv (0,0) is the top-left of the texture. texture is valid for the frame the list
// is drawn in (the store frees destroyed records only at the end of the frame); a destroyed
// texture's quad is skipped.
struct DrawCommand {
    DrawCommandKind kind = DrawCommandKind::Quad;
    std::array<Vec2, 4> corners{};
    std::array<Vec2, 4> uvs{Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}};
    Color color{};
    const Texture* texture = nullptr;
    // Rounded corners, in pixels of the quad's own width and height; 0 draws square corners.
    float cornerRadius = 0;
    // PushClip only.
    Rect clip{};
};

// What the UI hands the renderer each frame: commands drawn in order, back to front.
class DrawList {
public:
    void Clear() { _commands.clear(); }
    bool Empty() const { return _commands.empty(); }
    std::size_t Size() const { return _commands.size(); }
    const std::vector<DrawCommand>& Commands() const { return _commands; }

    void Add(const DrawCommand& command) { _commands.push_back(command); }
    void AddRect(const Rect& rect, const Color& color, float cornerRadius = 0);
    void AddImage(const Rect& rect, const Texture* texture, const Color& tint = {}, float cornerRadius = 0,
                  const Rect& uv = {0, 0, 1, 1});
    void AddImage(const Rect& rect, const TextureRef& texture, const Color& tint = {}, float cornerRadius = 0,
                  const Rect& uv = {0, 0, 1, 1});
    void AddQuad(const std::array<Vec2, 4>& corners, const std::array<Vec2, 4>& uvs, const Color& color,
                 const Texture* texture = nullptr, float cornerRadius = 0);
    void AddGlyph(const Rect& rect, const Rect& uv, const Color& color, const Texture* atlas);
    void PushClip(const Rect& rect);
    void PopClip();

private:
    std::vector<DrawCommand> _commands;
};

}  // namespace engine::gfx
