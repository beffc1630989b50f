#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace engine::gfx {

class DrawList;
struct Color;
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
    // Textures left for a later frame because this one had spent its upload budget; their quads
    // are not drawn in this frame. Another frame is needed while this is not zero.
    int deferredUploads = 0;
    std::size_t uploadedBytes = 0;
    // Pixels drawn: the whole frame, or (DrawFrame) what changed since the last one; and whether
    // the rest was kept from the last frame.
    std::size_t drawnPixels = 0;
    bool keptLastFrame = false;
};

// Draws a DrawList into the frame of a GfxContext with GLES 3.0 (its programs separable, sharing
// one vertex program, where GLES 3.1 allows). Consecutive quads that share
// a texture, or have none, go out in one draw call; a clip change starts a new one. Textures
// get their GL object the first time they are drawn (one level, no mipmaps, linear or nearest
// sampling, clamped at the edges). Colours and textures are straight alpha; the shader
// premultiplies and blends with (ONE, ONE_MINUS_SRC_ALPHA), so the frame holds premultiplied
// colour and a correct alpha. A frame gives new textures their GL objects up to an upload
// budget in bytes (the first one always goes, whatever its size); the rest wait for the next
// frames, so that pictures arriving together never make one long frame. Only pictures
// (Texture::IsPicture) are held back, never glyph pages or generated art. Destroy the renderer before its context and its store. Main thread only.
class Renderer {
public:
    // Throws std::logic_error when the context is closed, std::runtime_error when the shaders fail.
    // Made while its context is lent (opening on its helper thread, GfxContext::OpenOnHelper), it
    // builds its programs there after that work instead, and returns at once: Ready() is false
    // until they are built, and stays false when they fail there (Error() says why) or when the
    // context's open fails. The store learns GL_MAX_TEXTURE_SIZE once they are built.
    Renderer(GfxContext& context, TextureStore& textures);
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    // Call between GfxContext::BeginFrame and Present.
    void Draw(const DrawList& list);
    // A whole frame, begun here, before Present: it keeps what the last frame drawn so showed
    // that did not change, shifts the content of a clip that moved by whole pixels (a scroll
    // view's), and draws only the rest again (FrameDamage), over `clear`. The frame is the one
    // a BeginFrame with `clear` and a Draw would make; a scroll step draws the rows it brings in
    // and what changed, and the cards' text and pictures standing still are not drawn again.
    void DrawFrame(const DrawList& list, const Color& clear);

    // The shader warm-up (engine/gfx/ShaderWarmUp.h): asked for, the first Ready() lends the
    // context to a helper thread that draws the states the app's screens use once, so that the
    // software rasteriser builds their code there and not in the first frames; Ready() is false
    // until that is done: the frames meanwhile go on without drawing (the engine's own work,
    // requests, scenes, layout), and the first one after draws with the code built. Off by
    // default; a draw list with nothing in it never needs it. `done` is called on the helper
    // thread when the warm-up ends (the frame loop's wake-up, so that the next frame comes at once).
    void SetWarmUp(bool wanted, std::function<void()> done = {});
    // Whether a draw now draws at once: the programs built and no warm-up running.
    bool Ready();
    // How many threads with contexts of their own the warm-up started to build states at the
    // same time (see ShaderWarmUp::Run): 0 where it builds them all itself. Read once
    // Ready() is true.
    int WarmUpHelpers() const;
    // Whether the warm-up's first state took as long as a build, not a read from the driver's
    // cache: then a start that found the cache filled starts the helpers after all, taking the
    // cache for one made by other shaders (a loaded machine can make a read that slow). Read
    // once Ready() is true.
    bool WarmUpFirstStateSlow() const;
    // How many helpers the warm-up starts at most, where cores allow: one for each state of the
    // first screens after the one it builds itself.
    static int WarmUpHelpersAtMost();
    // Why the programs built on the context's helper thread failed; empty when they did not, and
    // until that thread is done (GfxContext::IsLent false).
    const std::string& Error() const;

    const RenderStats& LastStats() const;

    static constexpr std::size_t kDefaultUploadBudget = 4u << 20;
    void SetUploadBudget(std::size_t bytesPerFrame);
    // GL_MAX_TEXTURE_SIZE, which the store now checks new textures against; 0 while the programs
    // are being built on the context's helper thread.
    int MaxTextureSize() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace engine::gfx
