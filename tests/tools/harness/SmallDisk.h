#pragma once

#include <cstddef>
#include <filesystem>

namespace tools::testing {

// A small disk for a test: a tmpfs of `bytes` mounted over `folder` (made when missing), so
// that writes there fail as on a full device ("No space left on device") once Fill() has
// taken what is left. The calling thread enters a mount namespace of its own first: the disk
// is seen by this thread and by the threads and processes it starts from then on, and by
// nothing else on the machine. So it is made while the process has no other thread (before a
// runtime starts its writer and workers), by root. Throws std::runtime_error saying why when
// it cannot be made.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Writes a file over the free space until the device is full; Free() removes it.
    void Fill();
    void Free();

private:
    std::filesystem::path _folder;
    std::filesystem::path _filler;
};

}  // namespace tools::testing
