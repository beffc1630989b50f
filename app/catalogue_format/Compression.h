#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

#include "app/catalogue_format/Digest.h"

// zstd frames of the published catalogue: whole shards, and deltas that rebuild a shard from
// an earlier one (zstd's "patch from": the earlier shard is the dictionary of the frame).
namespace catalogue_format {

// A published file that is not what its format says.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest shard a reader accepts, uncompressed: its memory is taken before the frame is read.
inline constexpr std::size_t MaxShardSize = std::size_t{256} << 20;

Bytes Compress(ByteView raw, int level);
// The frame's content, which must be exactly `expectedSize` bytes (the head says how many).
// Throws FormatError for a damaged frame, a frame of another size, or one over MaxShardSize.
Bytes Decompress(ByteView frame, std::size_t expectedSize);
// The same handed to `sink` a piece at a time as it is decompressed, so that a large shard is
// never whole in memory: the pieces make exactly `expectedSize` bytes, or it throws as
// Decompress does (after some pieces, perhaps).
void DecompressTo(ByteView frame, std::size_t expectedSize, const std::function<void(ByteView)>& sink);
// The same for a frame of this library's, whose header says its size (the publisher reads its
// own earlier shards so).
Bytes Decompress(ByteView frame);

// A frame that rebuilds `target` from `base`.
Bytes MakeDelta(ByteView base, ByteView target, int level);
// `target` from `base` and a frame of MakeDelta; throws as Decompress does.
Bytes ApplyDelta(ByteView base, ByteView delta, std::size_t expectedSize);

}  // namespace catalogue_format
