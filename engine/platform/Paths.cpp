/*
 * Settles the app's two folders and does whole-file reading and crash-proof writing for paths on
 * disk. A write goes to a uniquely named temporary file beside the target, is synced, and only
 * then renamed over it, so readers see the old content or the new. The writer's descriptor doubles
 * as its state: once it is negative the writer is spent, and further calls throw. Reads fill a
 * caller's buffer from one descriptor, and failures of either kind surface as exceptions that name
 * the path.
 */
#include "engine/platform/Paths.h"

#include "engine/core/SyncDelay.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace engine {

namespace fs = std::filesystem;

// Stops at one character, so the root "/" stays whole while "/a//" becomes "/a".
static std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

Paths Paths::Resolve(const std::string& dataDirOverride, const std::string& installDirOverride) {
    Paths paths;
    if (!dataDirOverride.empty()) {
        // Made absolute, so a later change of working directory does not move the folder.
        paths.dataDir = WithoutTrailingSlash(fs::absolute(dataDirOverride).string());
    } else if (char* pref = SDL_GetPrefPath("modshelf", "modshelf")) {
        paths.dataDir = WithoutTrailingSlash(pref);
        // SDL allocates the string and hands it over; it is copied into dataDir before this frees
        // it.
        SDL_free(pref);
    } else {
        paths.dataDir = WithoutTrailingSlash(fs::absolute("modshelf-data").string());
    }
    if (!installDirOverride.empty()) {
        paths.installDir = WithoutTrailingSlash(fs::absolute(installDirOverride).string());
    } else if (char* base = SDL_GetBasePath()) {
        paths.installDir = WithoutTrailingSlash(base);
        SDL_free(base);
    } else {
        paths.installDir = WithoutTrailingSlash(fs::current_path().string());
    }
    std::error_code ec;
    // A folder that already exists is no error here. Only the data folder is made; the
    // installation folder is taken as it is.
    fs::create_directories(paths.dataDir, ec);
    if (ec) throw std::runtime_error("cannot create the data folder " + paths.dataDir + ": " + ec.message());
    return paths;
}

// The process id keeps two processes apart and the atomic counter two calls in one process: for
// "/d/a.txt" in process 42 the first call gives "/d/.a.txt.tmp-42-0". Staying in the target's
// folder keeps the later rename within one file system.
std::string TemporaryPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    fs::path p(path);
    return (p.parent_path() /
            ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
        .string();
}

AtomicFileWriter::AtomicFileWriter(std::string path) : _path(std::move(path)), _temp(TemporaryPathFor(_path)) {
    _fd = ::open(_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (_fd < 0 && errno == ENOENT) {
        // The folder went while the app ran (the data folder deleted, say): it is made again.
        std::error_code ec;
        fs::create_directories(fs::path(_path).parent_path(), ec);
        if (!ec)
            _fd = ::open(_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        else
            errno = ENOENT;
    }
    // A throw here skips the destructor, but no descriptor is open yet that would need closing.
    if (_fd < 0) throw std::runtime_error("cannot write " + _path + ": " + std::strerror(errno));
}

AtomicFileWriter::~AtomicFileWriter() {
    if (_fd < 0) return;
    ::close(_fd);
    ::unlink(_temp.c_str());
}

void AtomicFileWriter::Fail(int err) {
    if (_fd >= 0) ::close(_fd);
    // Marks the writer as spent, so the destructor does not close the descriptor a second time.
    _fd = -1;
    ::unlink(_temp.c_str());
    throw std::runtime_error("cannot write " + _path + ": " + std::strerror(err));
}

void AtomicFileWriter::Write(const void* bytes, size_t size) {
    if (_fd < 0) throw std::logic_error("AtomicFileWriter: " + _path + " is committed or failed");
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    while (left > 0) {
        // write may take fewer bytes than asked: if 4 of 10 go out, the loop continues at byte 4
        // with 6 left.
        ssize_t n = ::write(_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void AtomicFileWriter::Commit() {
    if (_fd < 0) throw std::logic_error("AtomicFileWriter: " + _path + " is committed or failed");
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (SyncFile(_fd) != 0) Fail(errno);
    const int fd = _fd;
    // Cleared before close, since the number may be reused as soon as it is closed.
    _fd = -1;
    if (::close(fd) != 0 || ::rename(_temp.c_str(), _path.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        int err = errno;
        ::unlink(_temp.c_str());
        throw std::runtime_error("cannot write " + _path + ": " + std::strerror(err));
    }
    // The rename itself survives a crash only once the folder is on disk too.
    std::string dir = fs::path(_path).parent_path().string();
    // A bare file name has no parent path, so the current folder is synced instead.
    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        SyncFile(dirFd);
        ::close(dirFd);
    }
}

void WriteFileAtomically(const std::string& path, const void* bytes, size_t size) {
    AtomicFileWriter writer(path);
    writer.Write(bytes, size);
    writer.Commit();
}

namespace {

// The one whole-file read: one read of the size the file has (and one more that finds its end),
// straight from the descriptor into `bytes`, which keeps its storage from one call to the next.
template <class Buffer>
void ReadInto(const std::string& path, Buffer& bytes) {
    auto fail = [&path](int error) {
        if (error == ENOENT) throw std::runtime_error(path + ": file not found");
        throw std::runtime_error(path + ": cannot be read (" + std::generic_category().message(error) + ")");
    };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) fail(errno);
    // Closes the descriptor on every way out, including the throws from fail.
    struct Close {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } close{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) fail(errno);
    // Opening a folder read-only succeeds, so it is turned away here.
    if (S_ISDIR(status.st_mode)) fail(EISDIR);
    bytes.resize(status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0);
    auto readSome = [&](void* into, size_t size) {
        for (;;) {
            const ssize_t read = ::read(descriptor, into, size);
            if (read >= 0) return static_cast<size_t>(read);
            if (errno != EINTR) fail(errno);
        }
    };
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t read = readSome(bytes.data() + got, bytes.size() - got);
        // The file shrank after it was measured; the resize below trims the buffer to what
        // arrived.
        if (read == 0) break;
        got += read;
    }
    bytes.resize(got);
    // A file longer than it was when it was measured is read to its end.
    char more[4096];
    while (const size_t read = readSome(more, sizeof more)) bytes.insert(bytes.end(), more, more + read);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    ReadInto(path, text);
    return text;
}

// After a throw partway through, the buffer may already be resized and partly overwritten.
void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) { ReadInto(path, bytes); }

}  // namespace engine
