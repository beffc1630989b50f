/*
 * Counts a texture's holders in the texture itself, so handles need no shared control block. Each
 * constructor or assignment that copies adds a holder, a move passes one on, and Release gives one
 * up. The count is a plain int without locking.
 */
#include "engine/gfx/TextureRef.h"

#include "engine/gfx/Texture.h"

#include <stdexcept>

namespace engine::gfx {

TextureRef::TextureRef(Texture& texture) noexcept : _texture(&texture) { ++_texture->_holders; }

TextureRef::TextureRef(const TextureRef& other) noexcept : _texture(other._texture) {
    if (_texture) ++_texture->_holders;
}

TextureRef::TextureRef(TextureRef&& other) noexcept : _texture(other._texture) { other._texture = nullptr; }

TextureRef& TextureRef::operator=(const TextureRef& other) noexcept {
    // Counted before Release, so that assigning a handle to itself never takes the count to zero
    // and frees the texture.
    if (other._texture) ++other._texture->_holders;
    Release();
    _texture = other._texture;
    return *this;
}

TextureRef& TextureRef::operator=(TextureRef&& other) noexcept {
    // A self-move would otherwise give up the holder and leave this handle empty.
    if (this != &other) {
        Release();
        _texture = other._texture;
        other._texture = nullptr;
    }
    return *this;
}

TextureRef::~TextureRef() { Release(); }

Texture* TextureRef::Get() const noexcept { return _texture && !_texture->_destroyed ? _texture : nullptr; }

Texture* TextureRef::operator->() const {
    if (Texture* texture = Get()) return texture;
    throw std::logic_error(_texture ? "Texture was destroyed" : "Empty texture reference");
}

Texture& TextureRef::operator*() const { return *operator->(); }

void TextureRef::Reset() noexcept {
    Release();
    _texture = nullptr;
}

// Leaves _texture pointing at a record that may be gone, so a caller that lives on must overwrite
// it.
void TextureRef::Release() noexcept {
    if (!_texture) return;
    // A texture whose store has gone is owned by its handles; the last one frees it.
    if (--_texture->_holders == 0 && _texture->_store == nullptr) delete _texture;
}

}  // namespace engine::gfx
