#pragma once

#include <memory>

namespace engine::gfx {

class DrawList;
class GfxContext;
class TextureStore;

struct RenderStats {
    int drawCalls = 0;
    int quads = 0;
    // Quads left out: outside the clip or the frame, or with a destroyed texture.
    int culled = 0;
    // Textures given a GL object during the draw, and textures GL refused.
    int textureUploads = 0;
    int failedUploads = 0;
};

// Draws a DrawList into the frame of a GfxContext with GLES 3.0. Consecutive quads that share
// a texture, or have none, go out in one draw call; a clip change starts a new one. Textures
// get their GL object the first time they are drawn (one level, no mipmaps, linear or nearest
// sampling, clamped at the edges). Colours and textures are straight alpha; the shader
// premultiplies and blends with (ONE, ONE_MINUS_SRC_ALPHA), so the frame holds premultiplied
// colour and a correct alpha. Destroy the renderer before its context and its store. Main thread only.
class Renderer {
public:
    // Throws std::logic_error when the context is closed, std::runtime_error when the shaders fail.
    Renderer(GfxContext& context, TextureStore& textures);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // Call between GfxContext::BeginFrame and Present.
    void Draw(const DrawList& list);

    const RenderStats& LastStats() const;
    // GL_MAX_TEXTURE_SIZE, which the store now checks new textures against.
    int MaxTextureSize() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}
