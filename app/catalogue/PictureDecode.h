#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/catalogue/SHAKAL.h"

// The decode step of a picture load: bytes, or a cache file, to a picture the texture store
// adopts on the main thread. Runs on any thread (the loader runs it on a worker); it never
// throws, a failure comes back as the reason to log.
class PictureDecode {
public:
    struct Outcome {
        std::optional<SHAKAL::Decoded> picture;
        // Empty when `picture` holds one; else why not, as "does not decode (…)".
        std::string failure;
    };

    static Outcome FromBytes(std::span<const std::uint8_t> bytes, const SHAKAL::Limits& limits);
    // Reads the whole file into this thread's own buffer and decodes it.
    static Outcome FromFile(const std::string& path, const SHAKAL::Limits& limits);
};
