/*
 * Collects a download in a temporary file and renames it over the destination at the end. The
 * calls go Open, Write as often as needed, then Commit; Discard may cut in anywhere and Open may
 * start again. The descriptor and the temporary path together record how far things are, and both
 * are reset once nothing is left to clean up.
 */
#include "engine/net/FileBodySink.h"

#include "engine/core/SyncDelay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::net {

namespace {

// Takes the error number as a value because cleanup before the throw may overwrite errno.
std::runtime_error FileError(const char* what, const std::filesystem::path& path, int error) {
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

FileBodySink::FileBodySink(std::filesystem::path destination) : _destination(std::move(destination)) {
    if (_destination.filename().empty())
        throw std::invalid_argument("Download destination has no file name: " + _destination.string());
}

FileBodySink::~FileBodySink() { Discard(); }

void FileBodySink::Open() {
    // Opening again drops whatever an earlier attempt left behind.
    Discard();
    std::filesystem::path folder = _destination.parent_path();
    if (folder.empty()) folder = ".";
    // Placed in the destination's own folder, since a rename cannot cross file systems.
    std::string pattern = (folder / (_destination.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw FileError("Cannot create a temporary file for", _destination, errno);
    _fd = fd;
    _tempPath = name.data();
    // mkostemp makes the file private to us; a download is meant to be shared like any other file.
    fchmod(_fd, 0644);
}

void FileBodySink::Write(const void* data, std::size_t size) {
    if (_fd < 0) throw std::runtime_error("Cannot write " + _destination.string() + ": the file is not open");
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        // One write may take only part of the data, so the loop goes on with the rest.
        ssize_t written = ::write(_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError("Cannot write", _destination, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void FileBodySink::Commit() {
    if (_fd < 0) throw std::runtime_error("Cannot finish " + _destination.string() + ": the file is not open");
    // The data must be on disk before the rename makes it visible, or a crash could leave a
    // whole-looking file with missing contents.
    if (SyncFile(_fd) != 0) {
        int error = errno;
        Discard();
        throw FileError("Cannot flush", _destination, error);
    }
    int fd = _fd;
    // Cleared before closing, so that Discard cannot close the same descriptor twice.
    _fd = -1;
    if (close(fd) != 0) {
        int error = errno;
        Discard();
        throw FileError("Cannot close", _destination, error);
    }
    if (std::rename(_tempPath.c_str(), _destination.c_str()) != 0) {
        int error = errno;
        Discard();
        throw FileError("Cannot move the download into place at", _destination, error);
    }
    // The temporary name no longer exists, so Discard has nothing to remove.
    _tempPath.clear();
    // The rename is an entry in the folder, which needs its own sync to outlast a crash.
    std::filesystem::path folder = _destination.parent_path();
    int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        // Not every file system can sync a folder; the file itself is safe either way.
        SyncFile(folderFd);
        close(folderFd);
    }
}

void FileBodySink::Discard() noexcept {
    if (_fd >= 0) {
        close(_fd);
        _fd = -1;
    }
    if (!_tempPath.empty()) {
        unlink(_tempPath.c_str());
        _tempPath.clear();
    }
}

}  // namespace engine::net
