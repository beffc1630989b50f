/*
 * Names graphics types for pointers and references; using their members needs the full
 * definitions.
 */
#pragma once

namespace engine::gfx {

class DrawList;
class GfxContext;
class Renderer;
class Texture;
class TextureRef;
class TextureStore;
struct DrawCommand;
struct Image;
struct InputEvent;

}  // namespace engine::gfx
