/*
 * Flushes a descriptor through fsync, first sleeping for a delay kept in one process-wide atomic
 * that any thread may change between calls.
 */
#include "engine/core/SyncDelay.h"

#include <unistd.h>

#include <atomic>
#include <thread>

namespace engine {

namespace {
std::atomic<long long> injectedMs{0};
}

int SyncFile(int fd) {
    if (long long ms = injectedMs.load(std::memory_order_relaxed); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ::fsync(fd);
}

void InjectSyncDelay(std::chrono::milliseconds delay) { injectedMs.store(delay.count(), std::memory_order_relaxed); }

}  // namespace engine
