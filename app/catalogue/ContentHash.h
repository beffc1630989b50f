#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The storage service's content hash of a file: the SHA-256 of each 4,194,304-byte block, then
// the SHA-256 of those digests joined, in lower-case hex. The service sends it for every file in
// the "content_hash" of its "Dropbox-API-Result"; a download is the file only when they agree.
class ContentHasher {
public:
    static constexpr std::size_t BlockSize = 4 * 1024 * 1024;

    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    // Bytes in any pieces: the blocks are cut where they fall.
    void Update(const void* data, std::size_t size);
    // The hash of everything given; the hasher is spent.
    std::string Finish();

    // The hash of a file, read in blocks (never whole in memory). Throws std::runtime_error
    // naming the file when it cannot be read.
    static std::string OfFile(const std::string& path);
    // The "content_hash" of a "Dropbox-API-Result" value; none when it holds none.
    static std::optional<std::string> FromResultHeader(std::string_view header);

private:
    struct State;
    std::unique_ptr<State> _state;
};
