#include "engine/platform/Paths.h"

#include "engine/core/SyncDelay.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace engine {

namespace fs = std::filesystem;

static std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

Paths Paths::Resolve(const std::string& dataDirOverride, const std::string& installDirOverride) {
    Paths paths;
    if (!dataDirOverride.empty()) {
        paths.dataDir = WithoutTrailingSlash(fs::absolute(dataDirOverride).string());
    } else if (char* pref = SDL_GetPrefPath("modshelf", "modshelf")) {
        paths.dataDir = WithoutTrailingSlash(pref);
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
    fs::create_directories(paths.dataDir, ec);
    if (ec) throw std::runtime_error("cannot create the data folder " + paths.dataDir + ": " + ec.message());
    return paths;
}

std::string TemporaryPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    fs::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter++)))
        .string();
}

void WriteFileAtomically(const std::string& path, const void* bytes, size_t size) {
    std::string temp = TemporaryPathFor(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        // The folder went while the app ran (the data folder deleted, say): it is made again.
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!ec) fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        else errno = ENOENT;
    }
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (SyncFile(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
    }
    // The rename itself survives a crash only once the folder is on disk too.
    std::string dir = fs::path(path).parent_path().string();
    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        SyncFile(dirFd);
        ::close(dirFd);
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec)) throw std::runtime_error(path + ": file not found");
        throw std::runtime_error(path + ": cannot be read");
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error(path + ": read error");
    return out.str();
}

}  // namespace engine
