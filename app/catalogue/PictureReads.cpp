/*
 * Keeps a multimap from element to cancel flag for the reads under way. Begin adds an entry, the
 * handle's release removes it, and Drop only lowers the flags, so IsReading stays true until the
 * handles themselves go.
 */
#include "app/catalogue/PictureReads.h"

#include <utility>

PictureReads::PictureReads() : _state(std::make_shared<State>()) {}

PictureReads::Handle& PictureReads::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        Release();
        _state = std::move(other._state);
        _element = std::exchange(other._element, nullptr);
        _wanted = std::move(other._wanted);
    }
    return *this;
}

void PictureReads::Handle::Release() {
    std::shared_ptr<State> state = _state.lock();
    _state.reset();
    // A moved-from handle has an empty weak pointer, so it stops here and leaves the new owner's
    // entry alone.
    if (!state || !_element) return;
    auto [first, last] = state->reads.equal_range(_element);
    // One element can have several reads, so the entry is found by its flag pointer, not by the
    // key alone.
    for (auto read = first; read != last; ++read)
        if (read->second == _wanted) {
            state->reads.erase(read);
            break;
        }
    _element = nullptr;
}

PictureReads::Handle PictureReads::Begin(const engine::ui::RawImage* element) {
    Handle handle;
    handle._wanted = std::make_shared<std::atomic<bool>>(true);
    if (!element) return handle;
    handle._state = _state;
    handle._element = element;
    _state->reads.emplace(element, handle._wanted);
    return handle;
}

void PictureReads::Drop(const engine::ui::RawImage& image) {
    auto [first, last] = _state->reads.equal_range(&image);
    for (auto read = first; read != last; ++read) read->second->store(false);
}

bool PictureReads::IsReading(const engine::ui::RawImage& image) const { return _state->reads.contains(&image); }
