#include "engine/gfx/Renderer.h"

#include "engine/core/FrameCounters.h"

#include "engine/gfx/DrawList.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine::gfx {

namespace {

constexpr const char* kVertexShader = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec4 aShape;
uniform vec2 uFrameSize;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
flat out vec4 vShape;
void main() {
    vUv = aUv;
    vColor = aColor;
    vLocal = aLocal;
    vShape = aShape;
    gl_Position = vec4(aPosition.x / uFrameSize.x * 2.0 - 1.0, 1.0 - aPosition.y / uFrameSize.y * 2.0, 0.0, 1.0);
}
)";

// vShape: the quad's width and height in pixels, its corner radius, and the mode (0 colour,
// 1 colour times texture, 2 colour with the texture's alpha). The software rasteriser spends
// nearly all of a frame in this shader and runs both sides of a branch, so each combination of
// mode and rounding gets a program of its own, compiled with only what it needs: a flat colour
// samples no texture and a square quad computes no corner distance.
constexpr const char* kFragmentShaderHead = R"(#version 300 es
precision highp float;
)";

constexpr const char* kFragmentShaderBody = R"(
uniform sampler2D uTexture;
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
flat in vec4 vShape;
out vec4 fragColor;
void main() {
    vec4 color = vColor;
#if MODE == 2
    color.a *= texture(uTexture, vUv).a;
#elif MODE == 1
    color *= texture(uTexture, vUv);
#endif
#if ROUNDED
    float radius = min(vShape.z, 0.5 * min(vShape.x, vShape.y));
    vec2 halfSize = 0.5 * vShape.xy;
    vec2 q = abs(vLocal - halfSize) - (halfSize - vec2(radius));
    float distance = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    color.a *= clamp(0.5 - distance, 0.0, 1.0);
#endif
    fragColor = vec4(color.rgb * color.a, color.a);
}
)";

constexpr int kModes = 3;
constexpr int kPrograms = kModes * 2;

constexpr int ProgramIndex(int mode, bool rounded) { return mode * 2 + (rounded ? 1 : 0); }
// A flat colour's rounded pieces are drawn by the rounded picture program over the white texture:
// that pair has no program of its own.
constexpr bool HasProgram(int mode, bool rounded) { return mode != 0 || !rounded; }

std::string FragmentSource(int mode, bool rounded) {
    return std::string(kFragmentShaderHead) + "#define MODE " + std::to_string(mode) + "\n#define ROUNDED " +
           (rounded ? "1" : "0") + "\n" + kFragmentShaderBody;
}

struct Vertex {
    float x, y;
    float u, v;
    std::uint8_t r, g, b, a;
    float localX, localY;
    float width, height, radius, mode;
};

struct ScissorBox {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Batch {
    GLuint texture = 0;
    int program = 0;
    // Square quads of one opaque colour replace what lies below them: no blending, which spares
    // the rasteriser reading the frame back, and lets it drop what earlier quads left in a tile
    // they cover whole.
    bool opaque = false;
    bool clipped = false;
    ScissorBox scissor;
    std::size_t firstQuad = 0;
    std::size_t quadCount = 0;
};

// The vertex attributes of the bound array buffer, laid out as Vertex.
void BindVertexInput() {
    auto attribute = [](GLuint location, GLint count, GLenum type, GLboolean normalised, std::size_t offset) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, count, type, normalised, sizeof(Vertex), reinterpret_cast<const void*>(offset));
    };
    attribute(0, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, x));
    attribute(1, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, u));
    attribute(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, r));
    attribute(3, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, localX));
    attribute(4, 4, GL_FLOAT, GL_FALSE, offsetof(Vertex, width));
}

GLint FilterOf(const Texture& texture) { return texture.Filter() == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; }

// A new texture, bound, of one level holding `data`: clamped at its edges, filtered by `filter`;
// an R8 texture reads as white with its byte as alpha (the glyph pages).
GLuint MakeTexture(TextureFormat format, int width, int height, const std::uint8_t* data, std::size_t bytes,
                   GLint filter) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const auto size = static_cast<GLsizei>(bytes);
    switch (format) {
        case TextureFormat::RGBA8:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
            break;
        case TextureFormat::R8:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, data);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
            break;
        case TextureFormat::ETC2_RGB8:
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, width, height, 0, size, data);
            break;
        case TextureFormat::ETC2_RGBA8:
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, width, height, 0, size, data);
            break;
    }
    return name;
}

GLuint Compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("Shader compilation failed: ") + log);
    }
    return shader;
}

std::uint8_t ToByte(float channel) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

float Distance(const Vec2& a, const Vec2& b) { return std::hypot(b.x - a.x, b.y - a.y); }

Rect Intersect(const Rect& a, const Rect& b) {
    float left = std::max(a.x, b.x);
    float top = std::max(a.y, b.y);
    float right = std::min(a.x + a.width, b.x + b.width);
    float bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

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
    {ProgramIndex(0, false), false, false, TextureFormat::RGBA8, 1, 1},
    {ProgramIndex(1, false), true, true, TextureFormat::RGBA8, 4, 4},
    {ProgramIndex(2, false), true, true, TextureFormat::R8, 4, 4},
    {ProgramIndex(1, true), true, true, TextureFormat::RGBA8, 4, 4},
    {ProgramIndex(1, false), true, true, TextureFormat::ETC2_RGB8, 4, 4},
    {ProgramIndex(1, true), true, true, TextureFormat::ETC2_RGB8, 4, 4},
    {ProgramIndex(1, false), true, true, TextureFormat::ETC2_RGBA8, 4, 4},
    {ProgramIndex(1, true), true, true, TextureFormat::ETC2_RGBA8, 4, 4},
    {ProgramIndex(0, false), true, false, TextureFormat::RGBA8, 1, 1},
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
        const Vertex quad[4] = {
            {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, side, side, 2, 0},
            {side, 0, 1, 0, 255, 255, 255, 255, side, 0, side, side, 2, 0},
            {side, side, 1, 1, 255, 255, 255, 255, side, side, side, side, 2, 0},
            {0, side, 0, 1, 255, 255, 255, 255, 0, side, side, side, 2, 0},
        };
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        const GLuint indices[6] = {0, 1, 2, 0, 2, 3};
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        BindVertexInput();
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

struct Renderer::State {
    GfxContext& context;
    TextureStore& textures;
    GLuint programs[kPrograms] = {};
    GLint frameSizeLocations[kPrograms] = {};
    // Where GLES 3.1 allows, the fragment programs are separable and share one vertex program
    // through a pipeline each: the software rasteriser then builds the vertex code once, not
    // once a program. Elsewhere `programs` are whole programs.
    bool separate = false;
    GLuint vertexProgram = 0;
    GLint vertexFrameSize = -1;
    GLuint pipelines[kPrograms] = {};
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    std::size_t indexQuads = 0;
    GLuint whiteTexture = 0;
    int maxTextureSize = 0;
    std::size_t uploadBudget = Renderer::kDefaultUploadBudget;
    // Picture bytes uploaded in this frame, against the budget.
    std::size_t pictureBytes = 0;
    RenderStats stats;
    // Whether the programs and buffers are made (Build), and why not when that failed on the
    // helper thread; both written there and read here only once nothing is lent. Whether the
    // store was told GL's texture size limit.
    bool built = false;
    std::string error;
    bool storeLimited = false;
    bool warmUpWanted = false;
    // Set once a frame has asked for the warm-up; a build on the context's helper thread that
    // sees it starts the warm-up's helpers before it builds the programs.
    std::atomic<bool> warmUpStarted = false;
    std::function<void()> warmUpDone;
    int warmUpHelpers = 0;
    bool warmUpFirstSlow = false;
    // The warm-up's helpers. Those whose contexts come after the last state is taken make none
    // or take nothing, and end by themselves: they are joined as the renderer goes, not waited
    // for at start.
    std::unique_ptr<WarmUpBoard> warmUpBoard;
    std::vector<std::jthread> warmUpThreads;
    std::vector<Vertex> vertices;
    std::vector<Batch> batches;

    State(GfxContext& c, TextureStore& t) : context(c), textures(t) {}

    // The programs, buffers and white texture, with the context current; throws as the
    // constructor does.
    void Build();
    // Whether the programs are built, here once nothing is lent; the first time, the store
    // learns GL's texture size limit.
    bool Usable() {
        if (built && !storeLimited) {
            textures.SetMaxTextureSize(maxTextureSize);
            storeLimited = true;
        }
        return built;
    }
    GLuint Prepare(Texture& texture);
    void ApplySampling(const Texture& texture);
    void WarmUp();
    void StartWarmUpHelpers();
    void DrawWarmUpStep(const WarmUpStep& step);
    // The programs of `only` (bit i for program i), all by default.
    bool MakeSeparatePrograms(unsigned only = ~0u);
    void Use(int program) {
        if (separate)
            glBindProgramPipeline(pipelines[program]);
        else
            glUseProgram(programs[program]);
    }
    void SetFrameSize(float width, float height) {
        if (separate) {
            glProgramUniform2f(vertexProgram, vertexFrameSize, width, height);
            return;
        }
        for (int index = 0; index < kPrograms; ++index) {
            if (programs[index] == 0) continue;
            glUseProgram(programs[index]);
            glUniform2f(frameSizeLocations[index], width, height);
        }
    }
    void DeletePrograms() {
        for (GLuint& program : programs)
            if (program != 0) glDeleteProgram(std::exchange(program, 0));
        for (GLuint& pipeline : pipelines)
            if (pipeline != 0) glDeleteProgramPipelines(1, &pipeline), pipeline = 0;
        if (vertexProgram != 0) glDeleteProgram(std::exchange(vertexProgram, 0));
        separate = false;
    }
};

// Starts the threads that build the later states into the driver's cache, each in a context of
// its own, with this thread's context current.
void Renderer::State::StartWarmUpHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    // One for each of the first screens' states after the lent context's: more would only
    // slow those builds down, each on a core of its own, while they build the rest.
    const std::size_t helpers =
        std::min<std::size_t>(static_cast<std::size_t>(Renderer::WarmUpHelpersAtMost()), cores > 1 ? cores - 1 : 0);
    if (helpers == 0) return;
    warmUpBoard = std::make_unique<WarmUpBoard>();
    warmUpBoard->TakeOrWaitUntilBuilt(0);
    warmUpThreads = GfxContext::StartWithContextsOfTheirOwn(
        static_cast<int>(helpers),
        [&c = context, &t = textures, board = warmUpBoard.get()] {
            // The same programs, frame, vertex layout and textures as here give the same code.
            State helper(c, t);
            while (const std::optional<std::size_t> step = board->TakeFirst()) {
                const WarmUpBoard::BuiltWhenDone built(*board, *step);
                if (!helper.MakeSeparatePrograms(1u << kWarmUpSteps[*step].program)) return;
                {
                    WarmUpFrame frame;
                    helper.SetFrameSize(kWarmUpSide, kWarmUpSide);
                    helper.DrawWarmUpStep(kWarmUpSteps[*step]);
                }
                helper.DeletePrograms();
            }
        },
        [board = warmUpBoard.get()] { return board->AnyLeft(); });
    warmUpHelpers = static_cast<int>(warmUpThreads.size());
}

// On the helper thread the context is lent to. The states are drawn once each into a frame of
// their own, in the order a start meets them (kWarmUpSteps). With the driver's shader cache on,
// threads with contexts of their own take the later states while this context draws the first,
// in order as their contexts come, and build each into the cache, where this context then finds
// it: a few milliseconds a state instead of tens. A state no helper has taken yet when this
// context comes to it (their contexts are made one at a time) it draws itself; it ends once it
// has the first screens' states, while the helpers go on with the rest. A start after an
// earlier one finds every state in the cache: then no helper starts unless the first state had
// to be built after all (the app's shaders changed since), and then they start for the rest.
// Without the cache, helpers would build code that nothing finds, so this context builds every
// state, one after another, as it does with whole programs (helpers build separable ones).
void Renderer::State::WarmUp() {
    constexpr std::size_t steps = std::size(kWarmUpSteps);
    const bool cacheOn = separate && GfxContext::DriverShaderCacheOn();
    if (cacheOn && !warmUpBoard && !context.ShaderCacheFilledAtOpen()) StartWarmUpHelpers();
    WarmUpFrame frame;
    SetFrameSize(kWarmUpSide, kWarmUpSide);
    for (std::size_t step = 0; step < steps; ++step) {
        // With helpers at work, the frames go on once the first screens' states are here: the
        // helpers build the others into the cache meanwhile, where the frame that first draws
        // one finds it.
        if (warmUpBoard && step >= kWarmUpFirstScreenStates) break;
        if (warmUpBoard && step > 0) warmUpBoard->TakeOrWaitUntilBuilt(step);
        const auto start = std::chrono::steady_clock::now();
        DrawWarmUpStep(kWarmUpSteps[step]);
        // The driver builds a state's code in the draw call: a state found in the cache takes
        // a few milliseconds, one built tens.
        constexpr auto foundAtMost = std::chrono::milliseconds(25);
        if (step == 0 && std::chrono::steady_clock::now() - start > foundAtMost) {
            warmUpFirstSlow = true;
            if (cacheOn && !warmUpBoard) StartWarmUpHelpers();
        }
    }
}

void Renderer::State::DrawWarmUpStep(const WarmUpStep& step) {
    GLuint texture = whiteTexture;
    if (step.textured) {
        // Made the way Prepare makes a texture of that format; its bytes never matter.
        const std::vector<std::uint8_t> zeros(TextureDataSize(step.format, step.width, step.height));
        texture = MakeTexture(step.format, step.width, step.height, zeros.data(), zeros.size(), GL_LINEAR);
    }
    if (step.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    Use(step.program);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    if (texture != whiteTexture) glDeleteTextures(1, &texture);
}

void Renderer::State::ApplySampling(const Texture& texture) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FilterOf(texture));
}

// The texture's GL name, uploading it or its changed rows first; 0 when GL cannot take it.
GLuint Renderer::State::Prepare(Texture& texture) {
    if (texture._gpuFailed) return 0;
    if (texture._gpuName != 0) {
        if (texture._dirtyBottom > texture._dirtyTop || texture._gpuParamsDirty) {
            glBindTexture(GL_TEXTURE_2D, texture._gpuName);
            if (texture._dirtyBottom > texture._dirtyTop) {
                bool rgba = texture.Format() == TextureFormat::RGBA8;
                std::size_t stride = static_cast<std::size_t>(texture.Width()) * (rgba ? 4 : 1);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, texture._dirtyTop, texture.Width(),
                                texture._dirtyBottom - texture._dirtyTop, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                                texture._bytes.data() + stride * texture._dirtyTop);
            }
            if (texture._gpuParamsDirty) ApplySampling(texture);
            texture._dirtyTop = texture._dirtyBottom = 0;
            texture._gpuParamsDirty = false;
        }
        return texture._gpuName;
    }
    if (texture.Width() > maxTextureSize || texture.Height() > maxTextureSize) {
        texture._gpuFailed = true;
        ++stats.failedUploads;
        return 0;
    }
    if (texture.IsPicture() && pictureBytes > 0 && pictureBytes + texture.ByteSize() > uploadBudget) {
        ++stats.deferredUploads;
        return 0;
    }
    while (glGetError() != GL_NO_ERROR) {}
    const GLuint name = MakeTexture(texture.Format(), texture.Width(), texture.Height(), texture._bytes.data(),
                                    texture._bytes.size(), FilterOf(texture));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        texture._gpuFailed = true;
        ++stats.failedUploads;
        return 0;
    }
    texture._gpuName = name;
    texture._dirtyTop = texture._dirtyBottom = 0;
    texture._gpuParamsDirty = false;
    ++stats.textureUploads;
    if (texture._picture && textures.Counters()) ++textures.Counters()->pictureUploads;
    stats.uploadedBytes += texture.ByteSize();
    if (texture.IsPicture()) pictureBytes += texture.ByteSize();
    return name;
}

bool Renderer::State::MakeSeparatePrograms(unsigned only) {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 1)) return false;
    auto linked = [](GLuint program) {
        GLint ok = 0;
        if (program != 0) glGetProgramiv(program, GL_LINK_STATUS, &ok);
        return ok != 0;
    };
    vertexProgram = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kVertexShader);
    separate = true;
    if (!linked(vertexProgram)) {
        DeletePrograms();
        return false;
    }
    vertexFrameSize = glGetUniformLocation(vertexProgram, "uFrameSize");
    for (int mode = 0; mode < kModes; ++mode)
        for (bool rounded : {false, true}) {
            const int index = ProgramIndex(mode, rounded);
            if (!HasProgram(mode, rounded) || (only & (1u << index)) == 0) continue;
            const std::string source = FragmentSource(mode, rounded);
            const char* text = source.c_str();
            GLuint fragment = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &text);
            programs[index] = fragment;
            glGenProgramPipelines(1, &pipelines[index]);
            if (!linked(fragment) || pipelines[index] == 0) {
                DeletePrograms();
                return false;
            }
            glProgramUniform1i(fragment, glGetUniformLocation(fragment, "uTexture"), 0);
            glUseProgramStages(pipelines[index], GL_VERTEX_SHADER_BIT, vertexProgram);
            glUseProgramStages(pipelines[index], GL_FRAGMENT_SHADER_BIT, fragment);
            glValidateProgramPipeline(pipelines[index]);
            GLint valid = 0;
            glGetProgramPipelineiv(pipelines[index], GL_VALIDATE_STATUS, &valid);
            if (!valid) {
                DeletePrograms();
                return false;
            }
        }
    glUseProgram(0);
    return true;
}

void Renderer::State::Build() {
    State& s = *this;
    // A warm-up already asked for, with the shader cache empty as the context began to open: its
    // helpers build while this thread builds the programs.
    if (s.warmUpStarted && GfxContext::DriverShaderCacheOn() && !s.context.ShaderCacheFilledAtOpen())
        s.StartWarmUpHelpers();
    if (!s.MakeSeparatePrograms()) {
        // GLES 3.0: one whole program for each.
        GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
        try {
            for (int mode = 0; mode < kModes; ++mode)
                for (bool rounded : {false, true}) {
                    if (!HasProgram(mode, rounded)) continue;
                    const int index = ProgramIndex(mode, rounded);
                    GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource(mode, rounded).c_str());
                    GLuint program = glCreateProgram();
                    s.programs[index] = program;
                    glAttachShader(program, vertex);
                    glAttachShader(program, fragment);
                    glLinkProgram(program);
                    glDeleteShader(fragment);
                    GLint linked = 0;
                    glGetProgramiv(program, GL_LINK_STATUS, &linked);
                    if (!linked) {
                        char log[1024] = {};
                        glGetProgramInfoLog(program, sizeof log, nullptr, log);
                        throw std::runtime_error(std::string("Shader link failed: ") + log);
                    }
                    s.frameSizeLocations[index] = glGetUniformLocation(program, "uFrameSize");
                    glUseProgram(program);
                    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
                }
        } catch (...) {
            glDeleteShader(vertex);
            s.DeletePrograms();
            throw;
        }
        glDeleteShader(vertex);
    }
    // R8 rows and odd RGBA8 widths are packed tightly, not padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glGenVertexArrays(1, &s.vertexArray);
    glBindVertexArray(s.vertexArray);
    glGenBuffers(1, &s.vertexBuffer);
    glGenBuffers(1, &s.indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    BindVertexInput();
    glBindVertexArray(0);

    // Sampled as a picture is (clamped, linear), so that a colour drawn through a texture
    // program uses the code built for pictures.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    s.whiteTexture = MakeTexture(TextureFormat::RGBA8, 1, 1, white, sizeof white, GL_LINEAR);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    s.maxTextureSize = maxSize > 0 ? maxSize : TextureStore::kDefaultMaxTextureSize;
    s.built = true;
}

Renderer::Renderer(GfxContext& context, TextureStore& textures) : _state(std::make_unique<State>(context, textures)) {
    if (!context.IsOpen()) throw std::logic_error("Renderer needs an open GfxContext");
    State& s = *_state;
    // A context still lent (opening on its helper thread, say) builds there after that work.
    const bool lent = context.IsLent() && context.Lend([&s] {
        try {
            s.Build();
        } catch (const std::exception& e) {
            s.error = e.what();
        }
    });
    // Not lent and closed now: its open failed meanwhile, and nothing can be built.
    if (!lent && context.IsOpen()) {
        context.MakeCurrent();
        s.Build();
        s.Usable();
    }
    // Textures get GL names only when drawn, so only once the renderer is ready.
    textures._releaseGpu = [&context](unsigned name) {
        context.MakeCurrent();
        glDeleteTextures(1, &name);
    };
}

Renderer::~Renderer() {
    State& s = *_state;
    s.context.MakeCurrent();
    s.textures.ReleaseGpuObjects();
    s.textures._releaseGpu = nullptr;
    if (!s.built) return;
    glDeleteTextures(1, &s.whiteTexture);
    glDeleteBuffers(1, &s.vertexBuffer);
    glDeleteBuffers(1, &s.indexBuffer);
    glDeleteVertexArrays(1, &s.vertexArray);
    s.DeletePrograms();
}

void Renderer::SetWarmUp(bool wanted, std::function<void()> done) {
    _state->warmUpWanted = wanted;
    _state->warmUpDone = std::move(done);
}

bool Renderer::Ready() {
    State& s = *_state;
    if (s.warmUpWanted && !s.warmUpStarted) {
        s.warmUpStarted = true;
        GfxContext::KeepLargeBlocksMapped(false);
        // After a build lent before it, which may have failed.
        s.context.Lend(
            [&s] {
                if (s.built) s.WarmUp();
                GfxContext::KeepLargeBlocksMapped(true);
            },
            s.warmUpDone);
    }
    return !s.context.IsLent() && s.Usable();
}

const std::string& Renderer::Error() const { return _state->error; }

const RenderStats& Renderer::LastStats() const { return _state->stats; }

void Renderer::SetUploadBudget(std::size_t bytesPerFrame) { _state->uploadBudget = bytesPerFrame; }

int Renderer::MaxTextureSize() const { return _state->storeLimited ? _state->maxTextureSize : 0; }

int Renderer::WarmUpHelpersAtMost() { return static_cast<int>(kWarmUpFirstScreenStates - 1); }

int Renderer::WarmUpHelpers() const { return _state->warmUpHelpers; }

bool Renderer::WarmUpFirstStateSlow() const { return _state->warmUpFirstSlow; }

void Renderer::Draw(const DrawList& list) {
    State& s = *_state;
    s.stats = {};
    s.pictureBytes = 0;
    s.vertices.clear();
    s.batches.clear();
    s.context.MakeCurrent();
    if (!s.Usable()) return;
    const int frameWidth = s.context.Width();
    const int frameHeight = s.context.Height();
    const Rect frame{0, 0, static_cast<float>(frameWidth), static_cast<float>(frameHeight)};

    std::vector<Rect> clips;
    bool clipChanged = true;
    for (const DrawCommand& command : list.Commands()) {
        switch (command.kind) {
            case DrawCommandKind::PushClip:
                clips.push_back(Intersect(clips.empty() ? frame : clips.back(), command.clip));
                clipChanged = true;
                continue;
            case DrawCommandKind::PopClip:
                if (clips.empty()) throw std::logic_error("DrawList pops a clip it never pushed");
                clips.pop_back();
                clipChanged = true;
                continue;
            case DrawCommandKind::Quad:
            case DrawCommandKind::Glyph:
                break;
        }
        const Rect& clip = clips.empty() ? frame : clips.back();
        const auto& c = command.corners;
        float left = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
        float right = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
        float top = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
        float bottom = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
        bool outside =
            right <= clip.x || left >= clip.x + clip.width || bottom <= clip.y || top >= clip.y + clip.height;
        if (outside || (command.texture && command.texture->IsDestroyed())) {
            ++s.stats.culled;
            continue;
        }
        GLuint texture = 0;
        if (command.texture) {
            // The draw list sees textures as read-only; only their GL side changes here.
            texture = s.Prepare(const_cast<Texture&>(*command.texture));
            if (texture == 0) {
                // Left for a later frame's upload budget, or refused by GL.
                if (command.texture->_gpuFailed) ++s.stats.culled;
                continue;
            }
        }
        const int mode = texture == 0 ? 0 : command.kind == DrawCommandKind::Glyph ? 2 : 1;
        float width = Distance(c[0], c[1]);
        float height = Distance(c[0], c[3]);
        const bool rounded = command.cornerRadius > 0 && width > 0 && height > 0;
        const bool opaqueColour = mode == 0 && command.color.a >= 1.0f;
        std::uint8_t r = ToByte(command.color.r), g = ToByte(command.color.g), b = ToByte(command.color.b),
                     a = ToByte(command.color.a);
        // One piece of the quad, given in the quad's own pixels (x right, y down from its first
        // corner); positions and texture coordinates follow by interpolation.
        auto addPiece = [&](bool pieceRounded, float x0, float y0, float x1, float y1) {
            // A colour's rounded pieces (its corners and frame, a few pixels) go through the
            // rounded texture program with the white texture, so that the rasteriser builds one
            // program's code for them and the pictures' rounded corners, not two.
            const int program = ProgramIndex(pieceRounded && mode == 0 ? 1 : mode, pieceRounded);
            const bool opaque = opaqueColour && !pieceRounded;
            // A colour's pieces have no texture (0, the white one when drawn).
            bool startBatch = clipChanged || s.batches.empty() || s.batches.back().program != program ||
                              s.batches.back().opaque != opaque || s.batches.back().texture != texture;
            if (startBatch) {
                Batch batch;
                batch.firstQuad = s.vertices.size() / 4;
                batch.program = program;
                batch.texture = texture;
                batch.opaque = opaque;
                batch.clipped = !clips.empty();
                if (batch.clipped) {
                    long cx0 = std::lround(clip.x);
                    long cy0 = std::lround(clip.y);
                    long cx1 = std::lround(clip.x + clip.width);
                    long cy1 = std::lround(clip.y + clip.height);
                    batch.scissor = {static_cast<int>(cx0), static_cast<int>(frameHeight - cy1),
                                     static_cast<int>(std::max(0L, cx1 - cx0)),
                                     static_cast<int>(std::max(0L, cy1 - cy0))};
                }
                s.batches.push_back(batch);
                clipChanged = false;
            }
            Batch& batch = s.batches.back();
            ++batch.quadCount;
            const Vec2 local[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            const bool whole = x0 == 0 && y0 == 0 && x1 == width && y1 == height;
            for (int i = 0; i < 4; ++i) {
                const Vec2& l = local[i];
                if (whole) {
                    // The whole quad keeps its exact corners, whatever its shape.
                    s.vertices.push_back({c[i].x, c[i].y, command.uvs[i].x, command.uvs[i].y, r, g, b, a, l.x, l.y,
                                          width, height, command.cornerRadius, static_cast<float>(mode)});
                    continue;
                }
                const float fx = l.x / width, fy = l.y / height;
                auto at = [&](const std::array<Vec2, 4>& p) {
                    return Vec2{p[0].x + (p[1].x - p[0].x) * fx + (p[3].x - p[0].x) * fy,
                                p[0].y + (p[1].y - p[0].y) * fx + (p[3].y - p[0].y) * fy};
                };
                const Vec2 position = at(c), uv = at(command.uvs);
                s.vertices.push_back({position.x, position.y, uv.x, uv.y, r, g, b, a, l.x, l.y, width, height,
                                      command.cornerRadius, static_cast<float>(mode)});
            }
        };
        // A rounded rectangle's corners and the pixel along its edges are all that its rounding
        // shades differently from a square quad: on quads with room inside, the
        // inside goes out as square pieces (opaque ones unblended), and only a frame one pixel
        // wide with the four corner squares takes the rounded shader.
        const float radius = std::min(command.cornerRadius, 0.5f * std::min(width, height));
        const float edge = 1.0f;
        const float corner = std::max(radius, edge);
        // Pieces are placed by interpolating along the quad's two sides, exact for a parallelogram.
        const bool parallelogram =
            std::abs(c[0].x + c[2].x - c[1].x - c[3].x) < 1e-2f && std::abs(c[0].y + c[2].y - c[1].y - c[3].y) < 1e-2f;
        if (rounded && parallelogram && width > 2 * corner + 2 && height > 2 * corner + 2) {
            const float w = width, h = height, e = edge, k = corner;
            addPiece(false, e, k, w - e, h - k);
            addPiece(false, k, e, w - k, k);
            addPiece(false, k, h - k, w - k, h - e);
            addPiece(true, 0, 0, k, k);
            addPiece(true, w - k, 0, w, k);
            addPiece(true, 0, h - k, k, h);
            addPiece(true, w - k, h - k, w, h);
            addPiece(true, k, 0, w - k, e);
            addPiece(true, k, h - e, w - k, h);
            addPiece(true, 0, k, e, h - k);
            addPiece(true, w - e, k, w, h - k);
        } else {
            addPiece(rounded, 0, 0, width, height);
        }
        ++s.stats.quads;
    }
    if (s.vertices.empty()) return;

    std::size_t quads = s.vertices.size() / 4;
    glBindVertexArray(s.vertexArray);
    if (quads > s.indexQuads) {
        s.indexQuads = std::max<std::size_t>(quads, s.indexQuads * 2);
        std::vector<GLuint> indices;
        indices.reserve(s.indexQuads * 6);
        for (GLuint q = 0; q < s.indexQuads; ++q)
            for (GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + corner);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.vertices.size() * sizeof(Vertex)), s.vertices.data(),
                 GL_STREAM_DRAW);

    glViewport(0, 0, frameWidth, frameHeight);
    s.SetFrameSize(static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    int bound = -1;
    bool blending = true;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    for (const Batch& batch : s.batches) {
        if (batch.clipped) {
            if (batch.scissor.width == 0 || batch.scissor.height == 0) continue;
            glEnable(GL_SCISSOR_TEST);
            glScissor(batch.scissor.x, batch.scissor.y, batch.scissor.width, batch.scissor.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        if (batch.program != bound) {
            s.Use(batch.program);
            bound = batch.program;
        }
        if (batch.opaque == blending) {
            blending = !batch.opaque;
            if (blending)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
        glBindTexture(GL_TEXTURE_2D, batch.texture != 0 ? batch.texture : s.whiteTexture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.quadCount * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(batch.firstQuad * 6 * sizeof(GLuint)));
        ++s.stats.drawCalls;
    }
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBindVertexArray(0);
}

}  // namespace engine::gfx
