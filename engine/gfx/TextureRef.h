#pragma once

#include <cstddef>

namespace engine::gfx {

class Texture;

// A counted handle on a Texture: copies count as holders, so TextureStore::UnloadUnused
// spares what some TextureRef holds. It reads empty once the texture is destroyed, and keeps
// the texture's record (never its bytes) alive until the last handle lets go, so it never
// dangles, even past the store's end. Main thread only.
class TextureRef {
public:
    TextureRef() noexcept = default;
    explicit TextureRef(Texture& texture) noexcept;
    TextureRef(const TextureRef& other) noexcept;
    TextureRef(TextureRef&& other) noexcept;
    TextureRef& operator=(const TextureRef& other) noexcept;
    TextureRef& operator=(TextureRef&& other) noexcept;
    ~TextureRef();

    // The texture, or nullptr when empty or destroyed.
    Texture* Get() const noexcept;
    explicit operator bool() const noexcept { return Get() != nullptr; }
    // Throw std::logic_error when empty or destroyed.
    Texture* operator->() const;
    Texture& operator*() const;

    void Reset() noexcept;

    // Same texture record (two empty handles are equal; a destroyed texture still equals itself).
    friend bool operator==(const TextureRef& a, const TextureRef& b) noexcept { return a._texture == b._texture; }

private:
    void Release() noexcept;

    Texture* _texture = nullptr;
};

}  // namespace engine::gfx
