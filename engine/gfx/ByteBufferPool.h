#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace engine::gfx {

// Byte buffers of the sizes pictures come in, kept once their texture is gone so that the next
// picture of that size is decoded into memory already in use, not into fresh pages that the
// decoding thread then faults in one by one (a 512 x 512 picture is 256 of them). It keeps at
// most a few buffers of each size and a bounded number of bytes in all; a buffer given while it
// is full is freed. Safe to use from any thread: textures give their bytes back on the main
// thread, decoders on worker threads take them.
class ByteBufferPool {
public:
    static constexpr std::size_t kDefaultMaxBytes = 8u << 20;
    static constexpr std::size_t kDefaultPerSize = 4;

    explicit ByteBufferPool(std::size_t maxBytes = kDefaultMaxBytes, std::size_t perSize = kDefaultPerSize);
    ByteBufferPool(const ByteBufferPool&) = delete;
    ByteBufferPool& operator=(const ByteBufferPool&) = delete;

    // A buffer of exactly `size` bytes: a kept one of that size, holding what it held, or a new
    // one of zeros.
    std::vector<std::uint8_t> Take(std::size_t size);
    // Keeps `bytes` for a later Take of their size, unless the pool holds enough already.
    void Give(std::vector<std::uint8_t> bytes);

    std::size_t KeptBytes() const;
    std::size_t KeptCount() const;

private:
    mutable std::mutex _mutex;
    std::vector<std::vector<std::uint8_t>> _kept;
    std::size_t _keptBytes = 0;
    std::size_t _maxBytes;
    std::size_t _perSize;
};

}  // namespace engine::gfx
