#pragma once

#include <memory>

namespace engine::gfx {

class GfxContext;
class GlPrograms;

// A software rasteriser (Mesa's llvmpipe) compiles a program's machine code at its first draw in
// each new state (blending, the kind of texture sampled), tens of milliseconds a state, on the
// thread that draws. The warm-up draws the states the app's screens use once into a small frame
// of its own, on the thread the context is lent to (Renderer::SetWarmUp), so that the first
// frames find that code built. Where the driver keeps the code it builds on disk, threads with
// contexts of their own build the later states at the same time, for the lent context to find
// there. See Run for the order.
class ShaderWarmUp {
public:
    explicit ShaderWarmUp(GfxContext& context);
    ShaderWarmUp(const ShaderWarmUp&) = delete;
    ShaderWarmUp& operator=(const ShaderWarmUp&) = delete;
    // Joins the helpers, which end by themselves once no state is left for them.
    ~ShaderWarmUp();

    // The one call: draws every state once with `programs`, built in the context current here;
    // `whiteTexture` is what a colour samples.
    void Run(GlPrograms& programs, unsigned whiteTexture);
    // With the driver's cache on and found empty as the context began to open, starts the helpers
    // now, while the renderer builds its programs (a warm-up asked for before they were built).
    void StartHelpersIfCacheCold();

    // How many helpers started: 0 where the lent context builds every state itself.
    int Helpers() const;
    // Whether the first state took as long as a build, not a read from the driver's cache.
    bool FirstStateSlow() const;
    // How many helpers start at most, where cores allow.
    static int HelpersAtMost();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace engine::gfx
