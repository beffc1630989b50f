/*
 * Builds the GLES shader programs that draw the frame's quads, plus the vertex layout and textures
 * they read. One vertex shader is paired with a fragment shader per permitted combination of mode
 * and rounding. MakeSeparate links the stages apart and joins them in pipelines, while MakeWhole
 * links ordinary programs and needs only GLES 3.0. Both fill the same index-addressed arrays, and
 * `_separate` tells Use and SetFrameSize which kind they hold. Calls need the owning context
 * current, and the frame size must be set before drawing.
 */
#include "engine/gfx/GlPrograms.h"

#include <GLES3/gl31.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace engine::gfx {

namespace {

// Positions arrive in pixels from the frame's top left with y downwards, and the y term flips them
// into clip space. In a 720x1280 frame, (180, 320) becomes (-0.5, 0.5). The attribute locations
// must match those in BindGlVertexInput.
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

// The radius is capped at half the shorter side, so a 100x40 quad asking for 30 gets 20.
// `distance` is negative inside the outline and positive outside: at the middle of the left edge
// it is 0, giving half coverage, and at the corner (0, 0) it is about 8.3, giving none. The output
// is premultiplied, so blending must not multiply the colour by alpha again.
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

// The head goes first because #version must precede the defines. ROUNDED is written as 0 or 1,
// since the body tests its value with #if.
std::string FragmentSource(int mode, bool rounded) {
    return std::string(kFragmentShaderHead) + "#define MODE " + std::to_string(mode) + "\n#define ROUNDED " +
           (rounded ? "1" : "0") + "\n" + kFragmentShaderBody;
}

// The caller owns the returned shader. On failure the log is read before the shader is deleted,
// and cut to fit 1024 bytes.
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

}  // namespace

// Records into the bound vertex array from the buffer bound to GL_ARRAY_BUFFER, so both must be
// bound first.
void BindGlVertexInput() {
    auto attribute = [](GLuint location, GLint count, GLenum type, GLboolean normalised, std::size_t offset) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, count, type, normalised, sizeof(GlVertex),
                              reinterpret_cast<const void*>(offset));
    };
    attribute(0, 2, GL_FLOAT, GL_FALSE, offsetof(GlVertex, x));
    attribute(1, 2, GL_FLOAT, GL_FALSE, offsetof(GlVertex, u));
    // Normalised, so a byte of 255 reaches the shader as 1.0.
    attribute(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(GlVertex, r));
    attribute(3, 2, GL_FLOAT, GL_FALSE, offsetof(GlVertex, localX));
    // Reads four consecutive floats starting at `width`, which the shader takes as width, height,
    // radius and mode; their order in GlVertex must stay so.
    attribute(4, 4, GL_FLOAT, GL_FALSE, offsetof(GlVertex, width));
}

// Leaves the new texture bound on the active unit and owned by the caller. `filter` also serves
// for magnification, so it must be GL_NEAREST or GL_LINEAR. `bytes` counts only for the compressed
// formats, where GL demands the exact size: 10x6 pixels are 3x2 blocks, 48 bytes as RGB8 or 96 as
// RGBA8.
unsigned MakeGlTexture(TextureFormat format, int width, int height, const std::uint8_t* data, std::size_t bytes,
                       int filter) {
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
            // A stored 0.4 samples as (1, 1, 1, 0.4), so modes 1 and 2 give the same result with
            // this format.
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

// Bit GlProgramIndex of `only` selects a combination: 0b101 builds indices 0 and 2 where
// permitted, and the others stay 0. Returns false below GLES 3.1, or after releasing everything
// when a step fails.
bool GlPrograms::MakeSeparate(unsigned only) {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 3 || (major == 3 && minor < 1)) return false;
    auto linked = [](GLuint program) {
        GLint ok = 0;
        if (program != 0) glGetProgramiv(program, GL_LINK_STATUS, &ok);
        return ok != 0;
    };
    _vertexProgram = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kVertexShader);
    _separate = true;
    if (!linked(_vertexProgram)) {
        Delete();
        return false;
    }
    _vertexFrameSize = glGetUniformLocation(_vertexProgram, "uFrameSize");
    for (int mode = 0; mode < kGlModes; ++mode)
        for (bool rounded : {false, true}) {
            const int index = GlProgramIndex(mode, rounded);
            if (!GlHasProgram(mode, rounded) || (only & (1u << index)) == 0) continue;
            const std::string source = FragmentSource(mode, rounded);
            const char* text = source.c_str();
            GLuint fragment = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &text);
            // Stored before the check so that Delete can release it on failure.
            _programs[index] = fragment;
            glGenProgramPipelines(1, &_pipelines[index]);
            if (!linked(fragment) || _pipelines[index] == 0) {
                Delete();
                return false;
            }
            glProgramUniform1i(fragment, glGetUniformLocation(fragment, "uTexture"), 0);
            glUseProgramStages(_pipelines[index], GL_VERTEX_SHADER_BIT, _vertexProgram);
            glUseProgramStages(_pipelines[index], GL_FRAGMENT_SHADER_BIT, fragment);
            // The stages were linked apart, so a mismatch between them can first show here.
            glValidateProgramPipeline(_pipelines[index]);
            GLint valid = 0;
            glGetProgramPipelineiv(_pipelines[index], GL_VALIDATE_STATUS, &valid);
            if (!valid) {
                Delete();
                return false;
            }
        }
    // A program made current with glUseProgram takes precedence over a bound pipeline, so it must
    // be cleared for Use to work.
    glUseProgram(0);
    return true;
}

// Builds every permitted combination, and on failure releases them before rethrowing.
void GlPrograms::MakeWhole() {
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
    try {
        for (int mode = 0; mode < kGlModes; ++mode)
            for (bool rounded : {false, true}) {
                if (!GlHasProgram(mode, rounded)) continue;
                const int index = GlProgramIndex(mode, rounded);
                GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource(mode, rounded).c_str());
                GLuint program = glCreateProgram();
                _programs[index] = program;
                glAttachShader(program, vertex);
                glAttachShader(program, fragment);
                glLinkProgram(program);
                // Only marks the shader: it lives on while attached and goes with the program.
                glDeleteShader(fragment);
                GLint linked = 0;
                glGetProgramiv(program, GL_LINK_STATUS, &linked);
                if (!linked) {
                    char log[1024] = {};
                    glGetProgramInfoLog(program, sizeof log, nullptr, log);
                    throw std::runtime_error(std::string("Shader link failed: ") + log);
                }
                _frameSizeLocations[index] = glGetUniformLocation(program, "uFrameSize");
                glUseProgram(program);
                glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
            }
    } catch (...) {
        glDeleteShader(vertex);
        Delete();
        throw;
    }
    glDeleteShader(vertex);
}

void GlPrograms::Use(int program) const {
    if (_separate)
        glBindProgramPipeline(_pipelines[program]);
    else
        glUseProgram(_programs[program]);
}

// Without pipelines this leaves another program current, so call it before Use.
void GlPrograms::SetFrameSize(float width, float height) {
    if (_separate) {
        glProgramUniform2f(_vertexProgram, _vertexFrameSize, width, height);
        return;
    }
    for (int index = 0; index < kGlPrograms; ++index) {
        if (_programs[index] == 0) continue;
        glUseProgram(_programs[index]);
        glUniform2f(_frameSizeLocations[index], width, height);
    }
}

// Names are zeroed, so a second call does nothing. Clearing `_separate` lets MakeWhole follow a
// failed MakeSeparate.
void GlPrograms::Delete() {
    for (GLuint& program : _programs)
        if (program != 0) glDeleteProgram(std::exchange(program, 0));
    for (GLuint& pipeline : _pipelines)
        if (pipeline != 0) glDeleteProgramPipelines(1, &pipeline), pipeline = 0;
    if (_vertexProgram != 0) glDeleteProgram(std::exchange(_vertexProgram, 0));
    _separate = false;
}

}  // namespace engine::gfx
