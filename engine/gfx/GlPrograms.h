#pragma once

#include "engine/gfx/TextureFormat.h"

#include <cstddef>
#include <cstdint>

namespace engine::gfx {

// What the renderer and the shader warm-up share, so that the warm-up draws in the very states
// the frames draw in: the vertex layout, the programs, and how a texture is made.

// One corner of a quad's piece, as the vertex program reads it.
struct GlVertex {
    float x, y;
    float u, v;
    std::uint8_t r, g, b, a;
    float localX, localY;
    float width, height, radius, mode;
};

// The fragment programs: a mode (0 colour, 1 colour times texture, 2 colour with the texture's
// alpha) with or without rounded corners.
constexpr int kGlModes = 3;
constexpr int kGlPrograms = kGlModes * 2;
constexpr int GlProgramIndex(int mode, bool rounded) { return mode * 2 + (rounded ? 1 : 0); }
// A flat colour's rounded pieces are drawn by the rounded picture program over the white texture:
// that pair has no program of its own.
constexpr bool GlHasProgram(int mode, bool rounded) { return mode != 0 || !rounded; }

// The vertex attributes of the bound array buffer, laid out as GlVertex.
void BindGlVertexInput();

// A new texture, bound, of one level holding `data`: clamped at its edges, filtered by `filter`
// (a GL filter enum); an R8 texture reads as white with its byte as alpha (the glyph pages).
unsigned MakeGlTexture(TextureFormat format, int width, int height, const std::uint8_t* data, std::size_t bytes,
                       int filter);

// The programs, in the context current when they are made and used. Where GLES 3.1 allows, the
// fragment programs are separable and share one vertex program through a pipeline each: the
// software rasteriser then builds the vertex code once, not once a program. Elsewhere they are
// whole programs.
class GlPrograms {
public:
    // Separable programs of `only` (bit i for program i), all by default; false where GLES 3.1
    // is missing or they fail, with nothing left made.
    bool MakeSeparate(unsigned only = ~0u);
    // Whole programs, every one; throws std::runtime_error when a shader fails.
    void MakeWhole();
    // Whether they are separable programs (MakeSeparate succeeded).
    bool Separate() const { return _separate; }
    void Use(int program) const;
    void SetFrameSize(float width, float height);
    void Delete();

private:
    unsigned _programs[kGlPrograms] = {};
    int _frameSizeLocations[kGlPrograms] = {};
    bool _separate = false;
    unsigned _vertexProgram = 0;
    int _vertexFrameSize = -1;
    unsigned _pipelines[kGlPrograms] = {};
};

}  // namespace engine::gfx
