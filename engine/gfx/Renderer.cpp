#include "engine/gfx/Renderer.h"

#include "engine/core/FrameCounters.h"

#include "engine/gfx/DrawList.h"
#include "engine/gfx/FrameDamage.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/GlPrograms.h"
#include "engine/gfx/ShaderWarmUp.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::gfx {

namespace {

struct ScissorBox {
    int x = 0, y = 0, width = 0, height = 0;
};

ScissorBox Intersect(const ScissorBox& a, const ScissorBox& b) {
    const int left = std::max(a.x, b.x), bottom = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), top = std::min(a.y + a.height, b.y + b.height);
    return {left, bottom, std::max(0, right - left), std::max(0, top - bottom)};
}

// A rect of the frame (rows from the top) as GL counts it (rows from the bottom).
ScissorBox BoxOf(const PixelRect& rect, int frameHeight) {
    return {rect.x, frameHeight - rect.y - rect.height, rect.width, rect.height};
}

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

// One quad of the draw list as it is cut into pieces: its texture's GL name (0 for a colour),
// its program mode, its size along its sides, its colour in bytes.
struct QuadToCut {
    const DrawCommand& command;
    GLuint texture;
    int mode;
    float width, height;
    std::uint8_t r, g, b, a;
};

GLint FilterOf(const Texture& texture) { return texture.Filter() == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; }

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

bool Outside(const std::array<Vec2, 4>& c, const Rect& clip) {
    float left = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
    float right = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    float top = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
    float bottom = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    return right <= clip.x || left >= clip.x + clip.width || bottom <= clip.y || top >= clip.y + clip.height;
}

}  // namespace

struct Renderer::State {
    GfxContext& context;
    TextureStore& textures;
    GlPrograms programs;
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
    ShaderWarmUp warmUp;
    // The frame being recorded: its vertices, four a piece, and its batches.
    std::vector<GlVertex> vertices;
    std::vector<Batch> batches;
    // Set when the clip changes while recording: the next piece starts a batch.
    bool clipChanged = true;
    // What DrawFrame keeps of the last frame: the quads it drew, and the colour it cleared to.
    FrameDamage damage;
    bool tracking = false;
    // The rows of textures uploaded again in this frame, by texture.
    std::unordered_map<std::uint64_t, std::pair<int, int>> changedRows;
    Color lastClear{};

    State(GfxContext& c, TextureStore& t) : context(c), textures(t), warmUp(c) {}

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
    // The texture's GL name; `changed` when its pixels or sampling changed since it last drew.
    GLuint Prepare(Texture& texture);
    // Whether the rows a quad samples of its texture changed in this frame's uploads.
    bool SamplesChangedRows(const DrawCommand& command) const;
    void ApplySampling(const Texture& texture);

    // A frame in three steps: the draw list recorded as batches of pieces (culled, rounded quads
    // cut, textures given their GL objects), the pieces uploaded, the batches submitted.
    void RecordBatches(const DrawList& list, const Rect& frame);
    void RecordQuad(const DrawCommand& command, const Rect* clip);
    void AddPiece(const QuadToCut& quad, const Rect* clip, bool rounded, float x0, float y0, float x1, float y1);
    void Upload();
    // Every batch, or (`only`) the part of each inside one rect of the frame.
    void Submit(int frameWidth, int frameHeight, const PixelRect* only = nullptr);
    // The frame's parts kept from the last one, by the plan.
    bool KeepParts(const FrameDamage::Plan& plan, int frameWidth, int frameHeight);
    // A square quad of the (opaque) clear colour over a rect of the frame, after the recorded
    // pieces, and its draw alone, under the scissor set.
    void AddClearQuad(const PixelRect& rect, const Color& clear);
    void SubmitClearQuad(std::size_t quad, int frameWidth, int frameHeight);
};

void Renderer::State::ApplySampling(const Texture& texture) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FilterOf(texture));
}

// The texture's GL name, uploading it or its changed rows first; 0 when GL cannot take it.
GLuint Renderer::State::Prepare(Texture& texture) {
    if (texture._gpuFailed) return 0;
    if (texture._gpuName != 0) {
        if (texture._dirtyBottom > texture._dirtyTop || texture._gpuParamsDirty) {
            // Every quad of the frame that samples these rows, not only this one, shows them.
            changedRows[texture.Id()] = texture._gpuParamsDirty ? std::pair{0, texture.Height()}
                                                                : std::pair{texture._dirtyTop, texture._dirtyBottom};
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
    const GLuint name = MakeGlTexture(texture.Format(), texture.Width(), texture.Height(), texture._bytes.data(),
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

void Renderer::State::Build() {
    // A warm-up already asked for, with the shader cache empty as the context began to open: its
    // helpers build while this thread builds the programs.
    if (warmUpStarted) warmUp.StartHelpersIfCacheCold();
    // GLES 3.0: one whole program for each.
    if (!programs.MakeSeparate()) programs.MakeWhole();
    // R8 rows and odd RGBA8 widths are packed tightly, not padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    BindGlVertexInput();
    glBindVertexArray(0);

    // Sampled as a picture is (clamped, linear), so that a colour drawn through a texture
    // program uses the code built for pictures.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    whiteTexture = MakeGlTexture(TextureFormat::RGBA8, 1, 1, white, sizeof white, GL_LINEAR);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize = maxSize > 0 ? maxSize : TextureStore::kDefaultMaxTextureSize;
    built = true;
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
    s.programs.Delete();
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
                if (s.built) s.warmUp.Run(s.programs, s.whiteTexture);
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

int Renderer::WarmUpHelpersAtMost() { return ShaderWarmUp::HelpersAtMost(); }

int Renderer::WarmUpHelpers() const { return _state->warmUp.Helpers(); }

bool Renderer::WarmUpFirstStateSlow() const { return _state->warmUp.FirstStateSlow(); }

void Renderer::Draw(const DrawList& list) {
    State& s = *_state;
    // Drawn over a frame begun elsewhere: the next DrawFrame keeps nothing of it.
    s.damage.Forget();
    s.stats = {};
    s.pictureBytes = 0;
    s.vertices.clear();
    s.batches.clear();
    s.context.MakeCurrent();
    if (!s.Usable()) return;
    const int frameWidth = s.context.Width();
    const int frameHeight = s.context.Height();
    s.RecordBatches(list, {0, 0, static_cast<float>(frameWidth), static_cast<float>(frameHeight)});
    s.stats.drawnPixels = static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight);
    if (s.vertices.empty()) return;
    s.Upload();
    s.Submit(frameWidth, frameHeight);
}

void Renderer::DrawFrame(const DrawList& list, const Color& clear) {
    State& s = *_state;
    s.stats = {};
    s.pictureBytes = 0;
    s.vertices.clear();
    s.batches.clear();
    s.context.MakeCurrent();
    if (!s.Usable()) {
        s.damage.Forget();
        s.context.BeginFrame(clear);
        return;
    }
    const int frameWidth = s.context.Width();
    const int frameHeight = s.context.Height();
    if (!(clear == s.lastClear)) s.damage.Forget();
    s.lastClear = clear;
    s.damage.Begin(frameWidth, frameHeight);
    s.changedRows.clear();
    s.tracking = true;
    s.RecordBatches(list, {0, 0, static_cast<float>(frameWidth), static_cast<float>(frameHeight)});
    s.tracking = false;
    const FrameDamage::Plan plan = s.damage.Finish();
    if (plan.whole || !s.KeepParts(plan, frameWidth, frameHeight)) {
        s.context.BeginFrame(clear);
        s.stats.drawnPixels = static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight);
        if (s.vertices.empty()) return;
        s.Upload();
        s.Submit(frameWidth, frameHeight);
        return;
    }
    s.stats.keptLastFrame = true;
    if (plan.redraw.empty()) return;
    // What was there goes, as a whole frame's clear would take it. An opaque clear colour is
    // drawn as an unblended colour quad over each part, whose code the first frames built: the
    // driver makes a clear under a scissor by drawing with code of its own, which a software
    // rasteriser builds at its first use (10-14 ms).
    const bool clearByQuad = ToByte(clear.a) == 255;
    const std::size_t firstClearQuad = s.vertices.size() / 4;
    if (clearByQuad)
        for (const PixelRect& rect : plan.redraw) s.AddClearQuad(rect, clear);
    if (!s.vertices.empty()) s.Upload();
    for (std::size_t part = 0; part < plan.redraw.size(); ++part) {
        const PixelRect& rect = plan.redraw[part];
        const ScissorBox box = BoxOf(rect, frameHeight);
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x, box.y, box.width, box.height);
        if (clearByQuad) {
            s.SubmitClearQuad(firstClearQuad + part, frameWidth, frameHeight);
        } else {
            glClearColor(clear.r, clear.g, clear.b, clear.a);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        s.stats.drawnPixels += static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
        if (!s.batches.empty()) s.Submit(frameWidth, frameHeight, &rect);
    }
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::State::AddClearQuad(const PixelRect& rect, const Color& clear) {
    const float x0 = static_cast<float>(rect.x), y0 = static_cast<float>(rect.y);
    const float x1 = x0 + static_cast<float>(rect.width), y1 = y0 + static_cast<float>(rect.height);
    const float w = x1 - x0, h = y1 - y0;
    const std::uint8_t r = ToByte(clear.r), g = ToByte(clear.g), b = ToByte(clear.b);
    for (const auto& [x, y, lx, ly] : {std::array{x0, y0, 0.0f, 0.0f}, std::array{x1, y0, w, 0.0f},
                                       std::array{x1, y1, w, h}, std::array{x0, y1, 0.0f, h}})
        vertices.push_back({x, y, 0, 0, r, g, b, 255, lx, ly, w, h, 0, 0});
}

void Renderer::State::SubmitClearQuad(std::size_t quad, int frameWidth, int frameHeight) {
    glBindVertexArray(vertexArray);
    glViewport(0, 0, frameWidth, frameHeight);
    programs.SetFrameSize(static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    programs.Use(GlProgramIndex(0, false));
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(quad * 6 * sizeof(GLuint)));
    glEnable(GL_BLEND);
    glBindVertexArray(0);
    ++stats.drawCalls;
}

// Without a move the last frame stays where it is, to be drawn over; with one, the other frame
// takes the last one's pixels: the same outside the moved clip, shifted inside it.
bool Renderer::State::KeepParts(const FrameDamage::Plan& plan, int frameWidth, int frameHeight) {
    if (!plan.moved) return context.KeepFrame();
    if (!context.BeginFrameFromLast()) return false;
    const PixelRect& v = plan.move.viewport;
    const PixelRect around[] = {{0, 0, frameWidth, v.y},
                                {0, v.y + v.height, frameWidth, frameHeight - v.y - v.height},
                                {0, v.y, v.x, v.height},
                                {v.x + v.width, v.y, frameWidth - v.x - v.width, v.height}};
    for (const PixelRect& part : around) context.CopyFromLast(part, part.x, part.y);
    const int dx = plan.move.dx, dy = plan.move.dy;
    const int left = std::max(v.x, v.x + dx), top = std::max(v.y, v.y + dy);
    const int right = std::min(v.x + v.width, v.x + v.width + dx), bottom = std::min(v.y + v.height, v.y + v.height + dy);
    if (right > left && bottom > top) context.CopyFromLast({left - dx, top - dy, right - left, bottom - top}, left, top);
    return true;
}

void Renderer::State::RecordBatches(const DrawList& list, const Rect& frame) {
    std::vector<Rect> clips;
    clipChanged = true;
    for (const DrawCommand& command : list.Commands()) {
        switch (command.kind) {
            case DrawCommandKind::PushClip:
                clips.push_back(Intersect(clips.empty() ? frame : clips.back(), command.clip));
                clipChanged = true;
                if (tracking) damage.PushClip(clips.back());
                break;
            case DrawCommandKind::PopClip:
                if (clips.empty()) throw std::logic_error("DrawList pops a clip it never pushed");
                clips.pop_back();
                clipChanged = true;
                if (tracking) damage.PopClip();
                break;
            case DrawCommandKind::Quad:
            case DrawCommandKind::Glyph:
                if (Outside(command.corners, clips.empty() ? frame : clips.back()) ||
                    (command.texture && command.texture->IsDestroyed())) {
                    ++stats.culled;
                    break;
                }
                RecordQuad(command, clips.empty() ? nullptr : &clips.back());
                break;
        }
    }
}

// A glyph page gains glyphs in rows of its own: the texts drawn from its other rows stay as they
// were. Linear sampling reads a row beyond each edge.
bool Renderer::State::SamplesChangedRows(const DrawCommand& command) const {
    if (!command.texture || changedRows.empty()) return false;
    const auto found = changedRows.find(command.texture->Id());
    if (found == changedRows.end()) return false;
    float top = command.uvs[0].y, bottom = top;
    for (const Vec2& uv : command.uvs) top = std::min(top, uv.y), bottom = std::max(bottom, uv.y);
    const float rows = static_cast<float>(command.texture->Height());
    const int first = static_cast<int>(std::floor(top * rows)) - 1, last = static_cast<int>(std::ceil(bottom * rows)) + 1;
    return first < found->second.second && last > found->second.first;
}

// A quad inside its clip (null: the frame), as one piece or, rounded, as the pieces that need
// the rounded program and those that do not.
void Renderer::State::RecordQuad(const DrawCommand& command, const Rect* clip) {
    GLuint texture = 0;
    if (command.texture) {
        // The draw list sees textures as read-only; only their GL side changes here.
        texture = Prepare(const_cast<Texture&>(*command.texture));
        if (texture == 0) {
            // Left for a later frame's upload budget, or refused by GL.
            if (command.texture->_gpuFailed) ++stats.culled;
            return;
        }
    }
    if (tracking) damage.Add(command, SamplesChangedRows(command));
    const auto& c = command.corners;
    const QuadToCut quad{command,
                         texture,
                         texture == 0 ? 0 : command.kind == DrawCommandKind::Glyph ? 2 : 1,
                         Distance(c[0], c[1]),
                         Distance(c[0], c[3]),
                         ToByte(command.color.r),
                         ToByte(command.color.g),
                         ToByte(command.color.b),
                         ToByte(command.color.a)};
    const float width = quad.width, height = quad.height;
    const bool rounded = command.cornerRadius > 0 && width > 0 && height > 0;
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
        AddPiece(quad, clip, false, e, k, w - e, h - k);
        AddPiece(quad, clip, false, k, e, w - k, k);
        AddPiece(quad, clip, false, k, h - k, w - k, h - e);
        AddPiece(quad, clip, true, 0, 0, k, k);
        AddPiece(quad, clip, true, w - k, 0, w, k);
        AddPiece(quad, clip, true, 0, h - k, k, h);
        AddPiece(quad, clip, true, w - k, h - k, w, h);
        AddPiece(quad, clip, true, k, 0, w - k, e);
        AddPiece(quad, clip, true, k, h - e, w - k, h);
        AddPiece(quad, clip, true, 0, k, e, h - k);
        AddPiece(quad, clip, true, w - e, k, w, h - k);
    } else {
        AddPiece(quad, clip, rounded, 0, 0, width, height);
    }
    ++stats.quads;
}

// One piece of the quad, given in the quad's own pixels (x right, y down from its first
// corner); positions and texture coordinates follow by interpolation.
void Renderer::State::AddPiece(const QuadToCut& quad, const Rect* clip, bool rounded, float x0, float y0, float x1,
                               float y1) {
    const DrawCommand& command = quad.command;
    // A colour's rounded pieces (its corners and frame, a few pixels) go through the rounded
    // texture program with the white texture, so that the rasteriser builds one program's code
    // for them and the pictures' rounded corners, not two.
    const int program = GlProgramIndex(rounded && quad.mode == 0 ? 1 : quad.mode, rounded);
    const bool opaque = quad.mode == 0 && command.color.a >= 1.0f && !rounded;
    // A colour's pieces have no texture (0, the white one when drawn).
    const bool startBatch = clipChanged || batches.empty() || batches.back().program != program ||
                            batches.back().opaque != opaque || batches.back().texture != quad.texture;
    if (startBatch) {
        Batch batch;
        batch.firstQuad = vertices.size() / 4;
        batch.program = program;
        batch.texture = quad.texture;
        batch.opaque = opaque;
        batch.clipped = clip != nullptr;
        if (clip) {
            const long cx0 = std::lround(clip->x), cy0 = std::lround(clip->y);
            const long cx1 = std::lround(clip->x + clip->width), cy1 = std::lround(clip->y + clip->height);
            const int frameHeight = context.Height();
            batch.scissor = {static_cast<int>(cx0), static_cast<int>(frameHeight - cy1),
                             static_cast<int>(std::max(0L, cx1 - cx0)), static_cast<int>(std::max(0L, cy1 - cy0))};
        }
        batches.push_back(batch);
        clipChanged = false;
    }
    ++batches.back().quadCount;
    const auto& c = command.corners;
    const float width = quad.width, height = quad.height;
    const Vec2 local[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const bool whole = x0 == 0 && y0 == 0 && x1 == width && y1 == height;
    for (int i = 0; i < 4; ++i) {
        const Vec2& l = local[i];
        if (whole) {
            // The whole quad keeps its exact corners, whatever its shape.
            vertices.push_back({c[i].x, c[i].y, command.uvs[i].x, command.uvs[i].y, quad.r, quad.g, quad.b, quad.a,
                                l.x, l.y, width, height, command.cornerRadius, static_cast<float>(quad.mode)});
            continue;
        }
        const float fx = l.x / width, fy = l.y / height;
        auto at = [&](const std::array<Vec2, 4>& p) {
            return Vec2{p[0].x + (p[1].x - p[0].x) * fx + (p[3].x - p[0].x) * fy,
                        p[0].y + (p[1].y - p[0].y) * fx + (p[3].y - p[0].y) * fy};
        };
        const Vec2 position = at(c), uv = at(command.uvs);
        vertices.push_back({position.x, position.y, uv.x, uv.y, quad.r, quad.g, quad.b, quad.a, l.x, l.y, width,
                            height, command.cornerRadius, static_cast<float>(quad.mode)});
    }
}

// The pieces' vertices into the vertex buffer, and the index buffer grown when they outgrow it
// (its quads never change, so it is written only then).
void Renderer::State::Upload() {
    const std::size_t quads = vertices.size() / 4;
    glBindVertexArray(vertexArray);
    if (quads > indexQuads) {
        indexQuads = std::max<std::size_t>(quads, indexQuads * 2);
        std::vector<GLuint> indices;
        indices.reserve(indexQuads * 6);
        for (GLuint q = 0; q < indexQuads; ++q)
            for (GLuint corner : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + corner);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GlVertex)), vertices.data(),
                 GL_STREAM_DRAW);
}

// One draw call a batch, changing only the state that differs from the batch before.
void Renderer::State::Submit(int frameWidth, int frameHeight, const PixelRect* only) {
    glBindVertexArray(vertexArray);
    glViewport(0, 0, frameWidth, frameHeight);
    programs.SetFrameSize(static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    int bound = -1;
    bool blending = true;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    for (const Batch& batch : batches) {
        if (batch.clipped || only) {
            ScissorBox box = batch.clipped ? batch.scissor : ScissorBox{0, 0, frameWidth, frameHeight};
            if (only) box = Intersect(box, BoxOf(*only, frameHeight));
            if (box.width == 0 || box.height == 0) continue;
            glEnable(GL_SCISSOR_TEST);
            glScissor(box.x, box.y, box.width, box.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        if (batch.program != bound) {
            programs.Use(batch.program);
            bound = batch.program;
        }
        if (batch.opaque == blending) {
            blending = !batch.opaque;
            if (blending)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
        glBindTexture(GL_TEXTURE_2D, batch.texture != 0 ? batch.texture : whiteTexture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.quadCount * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(batch.firstQuad * 6 * sizeof(GLuint)));
        ++stats.drawCalls;
    }
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBindVertexArray(0);
}

}  // namespace engine::gfx
