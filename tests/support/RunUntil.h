#pragma once

#include <functional>

namespace modshelf::test {

// What a wait may spend. `game` bounds the game time its frames advance (what the app's own timers
// see); `real` is the watchdog on the wall clock. A loaded machine slows real work (the network,
// worker threads, child processes) but not the game clock, so a wait for real work gives game
// time to spare (`ForRealWork`) and lets the watchdog be the limit; a wait for something the app
// does after so much game time names that time.
struct Limits {
    double game = 600;
    // Never less than kMinimumWatchdog: a loaded machine runs the app's frames many times slower
    // than an idle one, and the watchdog is there to end a hang, not to time the work.
    double real = 120;
    // At most this many seconds of game time per second of real time (0: as fast as frames go).
    // A test that measures game time across real work (a retry's gap that includes an answer on
    // loopback, say) paces the clock, so that a slow answer costs few frames.
    double pace = 0;
};
inline constexpr double kMinimumWatchdog = 120;
inline constexpr Limits ForRealWork{600, kMinimumWatchdog, 0};

// Calls `step` (one frame of 1/60 s of game time) until `condition` holds, giving real time to the
// other threads between frames. False when either limit ran out first; when it was the watchdog,
// says so on stderr with the game and real time spent, since that is never a wait's intent.
bool RunUntil(const std::function<bool()>& condition, const std::function<void()>& step,
              const std::function<double()>& gameNow, Limits limits = ForRealWork);

}  // namespace modshelf::test
