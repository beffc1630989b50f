#pragma once

#include <functional>

namespace modshelf::test {

// The real-time watchdog of every wait, used as it is: it ends a wait that hangs (a lost answer, a
// deadlock), and never times the work. A loaded machine runs the app's frames many times slower
// than an idle one, so it is far longer than any wait takes there; what a wait may take is said in
// game time.
inline constexpr double kWatchdogSeconds = 120;

// What a wait may spend besides the watchdog. `game` bounds the game time its frames advance (what
// the app's own timers see). A loaded machine slows real work (the network, worker threads, child
// processes) but not the game clock, so a wait for real work gives game time to spare
// (`ForRealWork`) and lets the watchdog end it only when it hangs; a wait for something the app
// does after so much game time names that time.
struct Limits {
    double game = 600;
    // At most this many seconds of game time per second of real time (0: as fast as frames go).
    // A test that measures game time across real work (a retry's gap that includes an answer on
    // loopback, say) paces the clock, so that a slow answer costs few frames.
    double pace = 0;
};
inline constexpr Limits ForRealWork{600, 0};

// Calls `step` (one frame of 1/60 s of game time) until `condition` holds, giving real time to the
// other threads between frames. False when the game time ran out or the watchdog fired first;
// the watchdog says so on stderr with the game and real time spent, since that is never a wait's
// intent.
bool RunUntil(const std::function<bool()>& condition, const std::function<void()>& step,
              const std::function<double()>& gameNow, Limits limits = ForRealWork);

}  // namespace modshelf::test
