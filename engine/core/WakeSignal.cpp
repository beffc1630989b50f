/*
 * Turns notifications into a readable eventfd. Notify adds one to the kernel's counter, WaitFor
 * polls without consuming it, and Take reads it back to zero, so several notifications before a
 * Take end as one wake.
 */
#include "engine/core/WakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace engine {

WakeSignal::WakeSignal() : _fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal() { close(_fd); }

void WakeSignal::Notify() {
    ++_count;
    std::uint64_t one = 1;
    // Only a counter at its ceiling refuses the write, and that one is raised already.
    [[maybe_unused]] ssize_t written = write(_fd, &one, sizeof one);
}

bool WakeSignal::Take() {
    std::uint64_t value = 0;
    return read(_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value) && value > 0;
}

bool WakeSignal::WaitFor(std::chrono::nanoseconds timeout) {
    pollfd fd{_fd, POLLIN, 0};
    // Rounding up makes a 0.3 ms wait poll for 1 ms rather than return at once; negative timeouts
    // become 0, and the cap keeps the count within int.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, std::chrono::nanoseconds(0))).count();
    int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    return ready > 0 && (fd.revents & POLLIN) != 0;
}

}  // namespace engine
