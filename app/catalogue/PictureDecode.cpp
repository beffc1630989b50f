/*
 * Turns encoded bytes or a cache file into a picture, handing standard exceptions back as text in
 * the Outcome. FromFile fills a per-thread buffer and passes it to FromBytes, so both routes share
 * one decode step.
 */
#include "app/catalogue/PictureDecode.h"

#include <exception>
#include <vector>

#include "engine/platform/Paths.h"

namespace {

constexpr size_t MaxKeptReadBuffer = 4u << 20;

}  // namespace

PictureDecode::Outcome PictureDecode::FromBytes(std::span<const std::uint8_t> bytes, const SHAKAL::Limits& limits) {
    Outcome outcome;
    try {
        outcome.picture = SHAKAL::Decode(bytes, limits);
    } catch (const std::exception& e) {
        outcome.failure = std::string("does not decode (") + e.what() + ")";
    }
    return outcome;
}

PictureDecode::Outcome PictureDecode::FromFile(const std::string& path, const SHAKAL::Limits& limits) {
    // Each thread keeps its read buffer, up to the size of a large picture's file.
    thread_local std::vector<std::uint8_t> bytes;
    // Its destructor runs on each way out of FromFile, once decoding no longer needs the buffer.
    struct Trim {
        ~Trim() {
            // clear() would keep the capacity; the swap releases it.
            if (bytes.capacity() > MaxKeptReadBuffer) std::vector<std::uint8_t>().swap(bytes);
        }
    } trim;
    try {
        engine::ReadWholeFile(path, bytes);
    } catch (const std::exception& e) {
        Outcome outcome;
        outcome.failure = std::string("cannot be read (") + e.what() + ")";
        return outcome;
    }
    return FromBytes(bytes, limits);
}
