#pragma once

#include <chrono>

namespace engine {

// fsync(2) with the delay a slow phone's flash adds, for benchmarks that must see what a slow
// sync does to frames: every call sleeps the injected delay first (none by default).
// Thread-safe.
int SyncFile(int fd);
void InjectSyncDelay(std::chrono::milliseconds delay);

}  // namespace engine
