/*
 * Packs byte strings into zstd frames and unpacks them, either alone or against an earlier version
 * as a base. CompressWith and DecompressWith serve both cases: an empty base means a plain frame,
 * which is why MakeDelta and ApplyDelta refuse one. Reading goes through OpenFrame, which checks
 * the sizes before a context exists or output is allocated. Each call makes its own context, so
 * calls share no state.
 */
#include "app/catalogue_format/Compression.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>

namespace catalogue_format {

namespace {

// As unique_ptr deleters, these two free the context on every way out, including a throw from
// Check.
struct CCtxFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// A window that spans the base and the target, so that a delta may copy from anywhere in the
// base; MaxShardSize bounds it on both sides.
int WindowLog(std::size_t size) {
    // The smallest power of two that holds `size`: 5000 gives bit_width(4999) = 13, a window of
    // 8192, while 4096 gives exactly 12 because of the minus one. Zero is handled apart, since
    // size - 1 would wrap round.
    const int log = static_cast<int>(std::bit_width(size > 0 ? size - 1 : 0));
    return std::max(log, 10);  // zstd's smallest window
}
constexpr int MaxWindowLog = 29;  // two shards of MaxShardSize

// zstd returns sizes and error codes in the same size_t, so a result must pass here before it is
// used as a size.
void Check(std::size_t code, const char* what) {
    if (ZSTD_isError(code)) throw FormatError(std::string(what) + ": " + ZSTD_getErrorName(code));
}

Bytes CompressWith(ByteView base, ByteView raw, int level) {
    std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context) throw FormatError("zstd: out of memory");
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level), "zstd level");
    // Decompression verifies this checksum of the content, so a delta applied to the wrong base
    // fails too.
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1), "zstd checksum");
    if (!base.empty()) {
        Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, WindowLog(base.size() + raw.size())),
              "zstd window");
        Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1), "zstd long matching");
        // zstd keeps only a reference to the prefix, and for the next frame alone, so `base` must
        // stay alive and unchanged until ZSTD_compress2 returns.
        Check(ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size()), "zstd base");
    }
    // The bound is the worst case for this input, so the frame fits whatever the content; the
    // surplus is cut off below.
    Bytes frame(ZSTD_compressBound(raw.size()), 0);
    const std::size_t size = ZSTD_compress2(context.get(), frame.data(), frame.size(), raw.data(), raw.size());
    Check(size, "zstd compression");
    frame.resize(size);
    return frame;
}

using DecompressionContext = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

// A context to decompress `frame` with, once the frame says it holds what is expected (or does
// not say), and `expectedSize` is within the limit; `base` is a delta's.
DecompressionContext OpenFrame(ByteView base, ByteView frame, std::size_t expectedSize) {
    if (expectedSize > MaxShardSize)
        throw FormatError("a shard of " + std::to_string(expectedSize) + " bytes is over the limit");
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) throw FormatError("not a zstd frame");
    // A frame may leave its size out. The callers therefore count the bytes again after
    // decompressing.
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != expectedSize)
        throw FormatError("the frame holds " + std::to_string(declared) + " bytes, expected " +
                          std::to_string(expectedSize));
    DecompressionContext context(ZSTD_createDCtx());
    if (!context) throw FormatError("zstd: out of memory");
    // Streaming decompression refuses windows over a default limit that is lower than this, so a
    // delta between large shards would fail without the setting.
    Check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, MaxWindowLog), "zstd window");
    // The returned context refers to `base` without owning it, so the caller must keep those bytes
    // until decompression ends.
    if (!base.empty()) Check(ZSTD_DCtx_refPrefix(context.get(), base.data(), base.size()), "zstd base");
    return context;
}

Bytes DecompressWith(ByteView base, ByteView frame, std::size_t expectedSize) {
    DecompressionContext context = OpenFrame(base, frame, expectedSize);
    // One byte more than expected, so that a longer content shows as such instead of filling it.
    Bytes raw(expectedSize + 1, 0);
    // With 10 bytes expected the buffer holds 11: content of 11 bytes is caught by the comparison
    // below, and anything longer fails here as too big for the buffer.
    const std::size_t size = ZSTD_decompressDCtx(context.get(), raw.data(), raw.size(), frame.data(), frame.size());
    Check(size, "zstd frame");
    if (size != expectedSize)
        throw FormatError("the frame holds " + std::to_string(size) + " bytes, expected " +
                          std::to_string(expectedSize));
    raw.resize(size);
    return raw;
}

}  // namespace

Bytes Compress(ByteView raw, int level) { return CompressWith({}, raw, level); }

Bytes Decompress(ByteView frame, std::size_t expectedSize) { return DecompressWith({}, frame, expectedSize); }

Bytes Decompress(ByteView frame) {
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN)
        throw FormatError("not a zstd frame that says its size");
    // Checked before the cast, while the declared size still has all its 64 bits.
    if (declared > MaxShardSize) throw FormatError("a shard of " + std::to_string(declared) + " bytes is over the limit");
    return DecompressWith({}, frame, static_cast<std::size_t>(declared));
}

// The checksum and the total are settled only at the end, so `sink` must treat its pieces as
// provisional until this returns.
void DecompressTo(ByteView frame, std::size_t expectedSize, const std::function<void(ByteView)>& sink) {
    DecompressionContext context = OpenFrame({}, frame, expectedSize);
    std::basic_string<std::uint8_t> buffer(ZSTD_DStreamOutSize(), 0);
    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    std::size_t total = 0;
    std::size_t left = 1;
    while (left != 0) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        left = ZSTD_decompressStream(context.get(), &out, &in);
        Check(left, "zstd frame");
        total += out.pos;
        // Tested before the piece is handed on, so `sink` gets at most `expectedSize` bytes.
        if (total > expectedSize)
            throw FormatError("the frame holds more than the " + std::to_string(expectedSize) + " bytes expected");
        if (out.pos > 0) sink(ByteView(buffer.data(), out.pos));
        // Spare room in the buffer shows that zstd had nothing left to flush, so with the input
        // used up the frame is incomplete. A full buffer may only mean that more output is
        // waiting, and the loop goes round again.
        if (left != 0 && in.pos == in.size && out.pos < out.size) throw FormatError("zstd frame: cut short");
    }
    // The loop stops at the end of the first frame; the second test refuses bytes that follow it.
    if (total != expectedSize || in.pos != in.size)
        throw FormatError("the frame holds " + std::to_string(total) + " bytes, expected " + std::to_string(expectedSize));
}

Bytes MakeDelta(ByteView base, ByteView target, int level) {
    if (base.empty()) throw FormatError("a delta needs a base");
    return CompressWith(base, target, level);
}

Bytes ApplyDelta(ByteView base, ByteView delta, std::size_t expectedSize) {
    if (base.empty()) throw FormatError("a delta needs a base");
    return DecompressWith(base, delta, expectedSize);
}

}  // namespace catalogue_format
