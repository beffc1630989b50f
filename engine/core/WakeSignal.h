#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace engine {

// Wakes a frame loop that waits between frames: a worker's result posted to the main thread,
// a completed disk write. Notify is thread-safe and never blocks; the signal stays raised until
// the loop takes it, so a notification that comes before the loop starts waiting still ends the
// wait at once. Fd() is readable while the signal is raised, so that the loop can wait on it
// together with the network and the window's input.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Notify();
    // Lowers the signal; whether it was raised.
    bool Take();
    // Waits until the signal is raised or `timeout` passed; whether it is raised (not taken).
    bool WaitFor(std::chrono::nanoseconds timeout);
    int Fd() const { return _fd; }
    // Notifications so far.
    std::uint64_t Count() const { return _count.load(); }

private:
    int _fd = -1;
    std::atomic<std::uint64_t> _count{0};
};

}  // namespace engine
