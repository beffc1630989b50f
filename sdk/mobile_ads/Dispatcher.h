#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {
class Engine;
}

namespace mobile_ads {

// Hands the SDK's events to the main thread: each posted call runs at the input stage of a
// later frame (never the frame that posted it), once its delay of game time has passed, in the
// order posted. One per engine, attached as a service on first use. Main thread only.
class Dispatcher {
public:
    explicit Dispatcher(engine::Engine& engine);
    static Dispatcher& Of(engine::Engine& engine);

    void Post(std::function<void()> call, double delaySeconds = 0);
    size_t PendingCount() const { return _pending.size(); }
    // The game time the earliest posted call is due (the engine's NeverDue when none is), so
    // that the frame loop wakes for it.
    std::int64_t NextDueNanos() const;

private:
    struct Pending {
        std::uint64_t postedInFrame;
        std::int64_t dueNanos;
        std::function<void()> call;
    };
    void DeliverDue();

    engine::Engine& _engine;
    std::vector<Pending> _pending;
};

}  // namespace mobile_ads
