/*
 * Puts a tmpfs of a given size over a folder, in a mount namespace of the process's own, so that a
 * test can meet a disk that is really full. The constructor mounts it, Fill takes up the remaining
 * space with one file, Free deletes that file, and the destructor unmounts.
 */
#include "tests/tools/harness/SmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tools::testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("SmallDisk: " + what + ": " + std::strerror(errno));
}

// A /proc that cannot be opened gives 0, which the constructor refuses just like a second thread.
size_t ThreadCount() {
    std::error_code ec;
    size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); ++it) ++count;
    return count;
}

}  // namespace

SmallDisk::SmallDisk(fs::path folder, std::size_t bytes) : _folder(std::move(folder)), _filler(_folder / ".filler") {
    // A thread started earlier stays in the machine's namespace and would write past the disk.
    if (const size_t threads = ThreadCount(); threads != 1)
        throw std::runtime_error("SmallDisk: made while the process has " + std::to_string(threads) + " threads");
    fs::create_directories(_folder);
    if (::unshare(CLONE_NEWNS) != 0) Fail("no mount namespace of its own");
    // Nothing mounted here reaches the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("mounts not made private");
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // Hides whatever the folder already held until the unmount.
    if (::mount("tmpfs", _folder.c_str(), "tmpfs", 0, options.c_str()) != 0) Fail("no tmpfs over " + _folder.string());
}

// Detaching works even while files on the disk are still open.
SmallDisk::~SmallDisk() { ::umount2(_folder.c_str(), MNT_DETACH); }

void SmallDisk::Fill() {
    const int fd = ::open(_filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot make " + _filler.string());
    const std::vector<char> block(64 * 1024, 'x');
    // A write that stores something is repeated at the same size; one that finds no room halves
    // it: 65536, 32768, down to 1, then 0 ends the loop.
    for (size_t size = block.size(); size > 0;) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ENOSPC) {
            ::close(fd);
            Fail("cannot fill " + _filler.string());
        }
        // Full at this size: the rest goes in smaller pieces, down to a byte.
        size /= 2;
    }
    ::fsync(fd);
    ::close(fd);
}

// Fill has closed its descriptor, so removing the file gives the space back; with no filler there,
// nothing happens.
void SmallDisk::Free() {
    std::error_code ec;
    fs::remove(_filler, ec);
}

}  // namespace tools::testing
