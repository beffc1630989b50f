#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

namespace engine {

// Where the app keeps its files: the data folder (writable, per app, survives restarts) and
// the installation folder (read-only assets). Both come from the platform unless the command
// line names them.
struct Paths {
    std::string dataDir;     // no trailing slash
    std::string installDir;  // no trailing slash

    // The platform's defaults, each replaced by its override when that is not empty. Creates
    // the data folder if it is missing.
    static Paths Resolve(const std::string& dataDirOverride, const std::string& installDirOverride);
};

// Writes `bytes` to `path` so that a crash never leaves a partial file there: a temporary file
// in the same folder is written, flushed to disk and renamed into place. A folder of the path
// that is missing (deleted while the app ran) is made again. Throws std::runtime_error naming
// the path and the reason.
void WriteFileAtomically(const std::string& path, const void* bytes, size_t size);
inline void WriteFileAtomically(const std::string& path, const std::string& text) {
    WriteFileAtomically(path, text.data(), text.size());
}
// The same in pieces: Write appends to the temporary file, Commit flushes it and renames it into
// place. Destroyed without a Commit, or after a failure, it removes the temporary file and the
// path keeps what it had. Throws like WriteFileAtomically.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    void Write(const void* bytes, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    void Commit();

private:
    [[noreturn]] void Fail(int err);
    std::string _path;
    std::string _temp;
    int _fd = -1;
};
// Reads a whole file; throws std::runtime_error naming the path and the reason.
std::string ReadWholeFile(const std::string& path);
// The same into `bytes`, whose storage is reused: a reader of many files keeps one buffer.
void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
// The temporary name used next to `path` while it is being written.
std::string TemporaryPathFor(const std::string& path);

}  // namespace engine
