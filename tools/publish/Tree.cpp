/*
 * Keeps a tree in a local folder and holds the path check that StorageTree uses too. FolderTree's
 * methods turn their path into a file system path through Resolve, so the check runs before the
 * disk is touched. Write and List share a naming rule: unfinished files start with a dot, and List
 * leaves such names out.
 */
#include "tools/publish/Tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tools::publish {

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The "<=" catches a trailing slash: for "a/" the second pass starts at 2, the size, finds an
    // empty part and refuses the path.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    // As unsigned char, UTF-8 bytes from 0x80 up are not negative and so do not count as control
    // characters.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    return true;
}

fs::path FolderTree::Resolve(const std::string& path) const {
    if (!IsSafeRelativePath(path)) throw std::invalid_argument("not a path inside the tree: " + path);
    return _root / path;
}

std::optional<Bytes> FolderTree::Read(const std::string& path) {
    std::ifstream in(Resolve(path), std::ios::binary);
    if (!in) return std::nullopt;
    Bytes bytes;
    char buffer[1 << 16];
    // The last read falls short and reports failure, yet gcount still tells what arrived: 70000
    // bytes come as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw std::runtime_error("cannot read " + Resolve(path).string());
    return bytes;
}

bool FolderTree::Has(const std::string& path) { return fs::is_regular_file(Resolve(path)); }

void FolderTree::Write(const std::string& path, ByteView bytes) {
    const fs::path target = Resolve(path);
    fs::create_directories(target.parent_path());
    // Being in the target's folder keeps the rename within one file system, where it replaces the
    // target in one step. "head.minisig" is built as ".head.minisig.part".
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".part");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(written);
    }
    // Servers that make a file's ETag from its size and modification second (nginx) would
    // answer a reader's If-None-Match with "not modified" for a head replaced within the same
    // second by one of the same size: a replacement is made a second newer than what it replaces.
    struct stat old {};
    struct stat fresh {};
    // This comes after the last write, which would set the time anew, and before fsync. With an
    // old second of 100, a fresh 100 becomes 101, while a fresh 105 stays.
    if (::stat(target.c_str(), &old) == 0 && ::fstat(fd, &fresh) == 0 && fresh.st_mtim.tv_sec <= old.st_mtim.tv_sec) {
        const timespec times[2] = {{0, UTIME_OMIT}, {old.st_mtim.tv_sec + 1, 0}};
        ::futimens(fd, times);
    }
    // Errors that surface only on flushing or closing stop here, before the rename, so the old
    // target stays in place.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    fs::rename(temporary, target);
}

void FolderTree::Remove(const std::string& path) {
    std::error_code error;
    // A file that is already gone sets no error, so removing it twice is fine.
    fs::remove(Resolve(path), error);
    if (error) throw std::runtime_error("cannot remove " + path + ": " + error.message());
}

std::vector<std::string> FolderTree::List(const std::string& folder) {
    std::vector<std::string> paths;
    const fs::path start = Resolve(folder);
    // A missing folder gives an empty list, where the iterator would throw.
    if (!fs::is_directory(start)) return paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(start)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;  // a write in progress
        // Relative to the root, not to `folder`, so the result can be handed straight to Read or
        // Remove.
        paths.push_back(fs::relative(entry.path(), _root).generic_string());
    }
    return paths;
}

}  // namespace tools::publish
