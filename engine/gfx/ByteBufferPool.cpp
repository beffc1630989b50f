/*
 * Recycles byte vectors between threads under one mutex. Give files a buffer if both the byte
 * limit and the per-size limit allow it, and Take hands back one whose size matches exactly, so
 * the kept total moves with every transfer.
 */
#include "engine/gfx/ByteBufferPool.h"

#include <algorithm>
#include <utility>

namespace engine::gfx {

ByteBufferPool::ByteBufferPool(std::size_t maxBytes, std::size_t perSize) : _maxBytes(maxBytes), _perSize(perSize) {}

std::vector<std::uint8_t> ByteBufferPool::Take(std::size_t size) {
    {
        std::lock_guard lock(_mutex);
        // The newest first: its pages are the likeliest still in the cache.
        for (auto it = _kept.rbegin(); it != _kept.rend(); ++it)
            if (it->size() == size) {
                std::vector<std::uint8_t> bytes = std::move(*it);
                // A reverse iterator's base() lies one past its element, so the base of the next
                // one is the element itself.
                _kept.erase(std::next(it).base());
                _keptBytes -= bytes.capacity();
                return bytes;
            }
    }
    // Reached with the lock released, so allocating and zeroing hold up no other thread.
    return std::vector<std::uint8_t>(size);
}

void ByteBufferPool::Give(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(_mutex);
    // Counts capacity, not size, matching what Take subtracts.
    if (_keptBytes + bytes.capacity() > _maxBytes) return;
    const auto sameSize = std::count_if(
        _kept.begin(), _kept.end(), [&](const std::vector<std::uint8_t>& kept) { return kept.size() == bytes.size(); });
    if (static_cast<std::size_t>(sameSize) >= _perSize) return;
    _keptBytes += bytes.capacity();
    _kept.push_back(std::move(bytes));
}

std::size_t ByteBufferPool::KeptBytes() const {
    std::lock_guard lock(_mutex);
    return _keptBytes;
}

std::size_t ByteBufferPool::KeptCount() const {
    std::lock_guard lock(_mutex);
    return _kept.size();
}

}  // namespace engine::gfx
