/*
 * Steps frames until a condition holds, bounded by two separate clocks: game time, which moves
 * only as fast as frames run, and a real-time watchdog that ends a hang.
 */
#include "tests/support/RunUntil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace modshelf::test {

bool RunUntil(const std::function<bool()>& condition, const std::function<void()>& step,
              const std::function<double()>& gameNow, Limits limits) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto watchdog =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWatchdogSeconds));
    const double gameStart = gameNow();
    // Tested before the limits, so a condition met by the last allowed frame still counts, and one
    // that holds at the start steps nothing.
    while (!condition()) {
        if (gameNow() - gameStart >= limits.game) return false;
        if (Clock::now() >= watchdog) {
            std::fprintf(stderr, "RunUntil: the real-time watchdog ran out after %.1f s (%.1f s of game time)\n",
                         std::chrono::duration<double>(Clock::now() - start).count(), gameNow() - gameStart);
            return false;
        }
        step();
        // A real millisecond per frame lets network and worker threads progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (limits.pace > 0) {
            // At pace 2, 30 frames (0.5 s of game time) are due 0.25 s after the start.
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>((gameNow() - gameStart) / limits.pace));
            if (due > Clock::now()) std::this_thread::sleep_until(std::min(due, watchdog));
        }
    }
    return true;
}

}  // namespace modshelf::test
