#include "engine/gfx/ShaderWarmUp.h"

#include "engine/gfx/GfxContext.h"
#include "engine/gfx/GlPrograms.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace engine::gfx {

namespace {

struct WarmUpStep {
    int program;
    bool blend;
    bool textured;
    TextureFormat format;
    int width, height;
};

// The states the warm-up builds, in the order a start meets them: the loading screen's opaque
// colour, its sprites (on sides that are powers of two: other sides are sampled with code of
// their own) and text, the home screen's rounded shapes and the rounded corners of PNG and
// JPEG pictures (one state: a colour's rounded pieces sample the white texture), the PKM
// pictures (ETC2) square inside and rounded at the corners; later ETC2 with alpha and the
// translucent square colours of the other screens. A state left out is built in the first
// frame that draws it, which then takes tens of milliseconds more.
constexpr WarmUpStep kWarmUpSteps[] = {
    {GlProgramIndex(0, false), false, false, TextureFormat::RGBA8, 1, 1},
    {GlProgramIndex(1, false), true, true, TextureFormat::RGBA8, 4, 4},
    {GlProgramIndex(2, false), true, true, TextureFormat::R8, 4, 4},
    {GlProgramIndex(1, true), true, true, TextureFormat::RGBA8, 4, 4},
    {GlProgramIndex(1, false), true, true, TextureFormat::ETC2_RGB8, 4, 4},
    {GlProgramIndex(1, true), true, true, TextureFormat::ETC2_RGB8, 4, 4},
    {GlProgramIndex(1, false), true, true, TextureFormat::ETC2_RGBA8, 4, 4},
    {GlProgramIndex(1, true), true, true, TextureFormat::ETC2_RGBA8, 4, 4},
    {GlProgramIndex(0, false), true, false, TextureFormat::RGBA8, 1, 1},
};

// The states before this one are those of a start's first screens (pictures of every kind
// included); the others are met later.
constexpr std::size_t kWarmUpFirstScreenStates = 6;

constexpr int kWarmUpSide = 8;

// The frame the warm-up draws into, in the context current while it lives: of the colour format
// frames are drawn into (GfxContext's RGBA8), with one quad in the vertex layout of every draw
// and the blending of every draw.
class WarmUpFrame {
public:
    WarmUpFrame() {
        constexpr float side = kWarmUpSide;
        GfxContext::MakeColourTarget(kWarmUpSide, kWarmUpSide, _colourBuffer, _framebuffer);
        glViewport(0, 0, kWarmUpSide, kWarmUpSide);
        glGenVertexArrays(1, &_vertices);
        glBindVertexArray(_vertices);
        glGenBuffers(2, _buffers);
        glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
        const GlVertex quad[4] = {
            {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, side, side, 2, 0},
            {side, 0, 1, 0, 255, 255, 255, 255, side, 0, side, side, 2, 0},
            {side, side, 1, 1, 255, 255, 255, 255, side, side, side, side, 2, 0},
            {0, side, 0, 1, 255, 255, 255, 255, 0, side, side, side, 2, 0},
        };
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        const GLuint indices[6] = {0, 1, 2, 0, 2, 3};
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        BindGlVertexInput();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
    }
    WarmUpFrame(const WarmUpFrame&) = delete;
    WarmUpFrame& operator=(const WarmUpFrame&) = delete;
    ~WarmUpFrame() {
        glEnable(GL_BLEND);
        glBindVertexArray(0);
        glDeleteBuffers(2, _buffers);
        glDeleteVertexArrays(1, &_vertices);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_colourBuffer);
    }

private:
    GLuint _colourBuffer = 0, _framebuffer = 0, _vertices = 0, _buffers[2] = {};
};

// The warm-up's states between the thread that draws them all and its helpers: each is taken
// by one of them, and is built once its taker is done with it.
class WarmUpBoard {
public:
    // The first state nobody has taken, taken now; none when all are.
    std::optional<std::size_t> TakeFirst() {
        std::lock_guard lock(_mutex);
        for (std::size_t step = 0; step < _taken.size(); ++step)
            if (!_taken[step]) {
                _taken[step] = true;
                return step;
            }
        return std::nullopt;
    }
    // Whether some state is not taken yet.
    bool AnyLeft() {
        std::lock_guard lock(_mutex);
        return std::find(_taken.begin(), _taken.end(), false) != _taken.end();
    }
    // Takes `step` when nobody has, else waits until its taker is done with it.
    void TakeOrWaitUntilBuilt(std::size_t step) {
        std::unique_lock lock(_mutex);
        if (!_taken[step]) {
            _taken[step] = true;
            return;
        }
        _changed.wait(lock, [&] { return _built[step]; });
    }
    // Marks the taken step done with as it goes, however its build ended.
    class BuiltWhenDone {
    public:
        BuiltWhenDone(WarmUpBoard& board, std::size_t step) : _board(board), _step(step) {}
        BuiltWhenDone(const BuiltWhenDone&) = delete;
        BuiltWhenDone& operator=(const BuiltWhenDone&) = delete;
        ~BuiltWhenDone() {
            {
                std::lock_guard lock(_board._mutex);
                _board._built[_step] = true;
            }
            _board._changed.notify_all();
        }

    private:
        WarmUpBoard& _board;
        std::size_t _step;
    };

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::array<bool, std::size(kWarmUpSteps)> _taken{};
    std::array<bool, std::size(kWarmUpSteps)> _built{};
};

}  // namespace

struct ShaderWarmUp::State {
    explicit State(GfxContext& c) : context(c) {}
    void StartHelpers();

    GfxContext& context;
    int helpers = 0;
    bool firstSlow = false;
    // The helpers. Those whose contexts come after the last state is taken make none or take
    // nothing, and end by themselves: they are joined as the warm-up goes, not waited for at
    // start.
    std::unique_ptr<WarmUpBoard> board;
    std::vector<std::jthread> threads;
};

ShaderWarmUp::ShaderWarmUp(GfxContext& context) : _state(std::make_unique<State>(context)) {}

ShaderWarmUp::~ShaderWarmUp() = default;

int ShaderWarmUp::Helpers() const { return _state->helpers; }

bool ShaderWarmUp::FirstStateSlow() const { return _state->firstSlow; }

int ShaderWarmUp::HelpersAtMost() { return static_cast<int>(kWarmUpFirstScreenStates - 1); }

void ShaderWarmUp::StartHelpersIfCacheCold() {
    if (!_state->board && GfxContext::DriverShaderCacheOn() && !_state->context.ShaderCacheFilledAtOpen())
        _state->StartHelpers();
}

namespace {

// Draws one state into the bound warm-up frame; `white` is what a colour samples.
void DrawStep(const GlPrograms& programs, const WarmUpStep& step, GLuint white) {
    GLuint texture = white;
    if (step.textured) {
        // Made the way the renderer makes a texture of that format; its bytes never matter.
        const std::vector<std::uint8_t> zeros(TextureDataSize(step.format, step.width, step.height));
        texture = MakeGlTexture(step.format, step.width, step.height, zeros.data(), zeros.size(), GL_LINEAR);
    }
    if (step.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    programs.Use(step.program);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    if (texture != white) glDeleteTextures(1, &texture);
}

}  // namespace

// Starts the threads that build the later states into the driver's cache, each in a context of
// its own, with this thread's context current.
void ShaderWarmUp::State::StartHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    // One for each of the first screens' states after the lent context's: more would only
    // slow those builds down, each on a core of its own, while they build the rest.
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(HelpersAtMost()), cores > 1 ? cores - 1 : 0);
    if (wanted == 0) return;
    board = std::make_unique<WarmUpBoard>();
    board->TakeOrWaitUntilBuilt(0);
    threads = GfxContext::StartWithContextsOfTheirOwn(
        static_cast<int>(wanted),
        [board = board.get()] {
            // The same programs, frame, vertex layout and textures as the lent context's give
            // the same code.
            GlPrograms programs;
            while (const std::optional<std::size_t> step = board->TakeFirst()) {
                const WarmUpBoard::BuiltWhenDone built(*board, *step);
                if (!programs.MakeSeparate(1u << kWarmUpSteps[*step].program)) return;
                {
                    WarmUpFrame frame;
                    programs.SetFrameSize(kWarmUpSide, kWarmUpSide);
                    DrawStep(programs, kWarmUpSteps[*step], 0);
                }
                programs.Delete();
            }
        },
        [board = board.get()] { return board->AnyLeft(); });
    helpers = static_cast<int>(threads.size());
}

// On the thread the context is lent to. The states are drawn once each into a frame of their
// own, in the order a start meets them (kWarmUpSteps). With the driver's shader cache on,
// threads with contexts of their own take the later states while this context draws the first,
// in order as their contexts come, and build each into the cache, where this context then finds
// it: a few milliseconds a state instead of tens. A state no helper has taken yet when this
// context comes to it (their contexts are made one at a time) it draws itself; it ends once it
// has the first screens' states, while the helpers go on with the rest. A start after an
// earlier one finds every state in the cache: then no helper starts unless the first state had
// to be built after all (the app's shaders changed since), and then they start for the rest.
// Without the cache, helpers would build code that nothing finds, so this context builds every
// state, one after another, as it does with whole programs (helpers build separable ones).
void ShaderWarmUp::Run(GlPrograms& programs, unsigned whiteTexture) {
    State& s = *_state;
    constexpr std::size_t steps = std::size(kWarmUpSteps);
    const bool cacheOn = programs.Separate() && GfxContext::DriverShaderCacheOn();
    if (cacheOn && !s.board && !s.context.ShaderCacheFilledAtOpen()) s.StartHelpers();
    WarmUpFrame frame;
    programs.SetFrameSize(kWarmUpSide, kWarmUpSide);
    for (std::size_t step = 0; step < steps; ++step) {
        // With helpers at work, the frames go on once the first screens' states are here: the
        // helpers build the others into the cache meanwhile, where the frame that first draws
        // one finds it.
        if (s.board && step >= kWarmUpFirstScreenStates) break;
        if (s.board && step > 0) s.board->TakeOrWaitUntilBuilt(step);
        const auto start = std::chrono::steady_clock::now();
        DrawStep(programs, kWarmUpSteps[step], whiteTexture);
        // The driver builds a state's code in the draw call: a state found in the cache takes
        // a few milliseconds, one built tens.
        constexpr auto foundAtMost = std::chrono::milliseconds(25);
        if (step == 0 && std::chrono::steady_clock::now() - start > foundAtMost) {
            s.firstSlow = true;
            if (cacheOn && !s.board) s.StartHelpers();
        }
    }
}


}  // namespace engine::gfx
