#pragma once

#include <cstddef>
#include <filesystem>

namespace engine::net {

// Streams a response body into a temporary file beside its destination and moves it into place
// only once the whole body is on disk, so the destination is either absent or complete.
// Internal to engine/net.
class FileBodySink {
public:
    explicit FileBodySink(std::filesystem::path destination);
    ~FileBodySink();
    FileBodySink(const FileBodySink&) = delete;
    FileBodySink& operator=(const FileBodySink&) = delete;

    const std::filesystem::path& Destination() const { return _destination; }

    // Each throws std::runtime_error on failure; Commit discards the temporary file first.
    void Open();
    void Write(const void* data, std::size_t size);
    void Commit();

    // Closes and removes the temporary file; safe to call at any time, also more than once.
    void Discard() noexcept;

private:
    std::filesystem::path _destination;
    std::filesystem::path _tempPath;
    int _fd = -1;
};

}  // namespace engine::net
