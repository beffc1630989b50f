#pragma once

#include <string>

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
// Reads a whole file; throws std::runtime_error naming the path and the reason.
std::string ReadWholeFile(const std::string& path);
// The temporary name used next to `path` while it is being written.
std::string TemporaryPathFor(const std::string& path);

}  // namespace engine
