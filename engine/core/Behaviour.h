#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Task.h"

namespace engine {

class Log;

struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// A component with the engine's per-frame steps and the routines and tasks it owns.
//
// Steps: creation (OnCreate), enabled (OnEnable), Start (once, at the update stage of its
// first frame while active in the hierarchy: a hidden object's behaviours start when it is
// first shown), Update (every frame while active), disabled (OnDisable), destroyed (OnDestroy).
class Behaviour : public Component {
public:
    virtual void Start() {}
    // The base version only tells the engine that this class has no Update of its own, so the
    // engine stops calling it; an override need not (and should not) call it.
    virtual void Update() { _updates = false; }
    // Whether this behaviour's Update needs the next frame to come while it is active, when
    // nothing else is due: true (the default) for one that animates on its own. One whose Update
    // only follows what other code changed (a fitter watching sizes) returns false, and the
    // loop may sleep while it is quiet; it still runs in every frame that runs.
    virtual bool NeedsFrames() const { return true; }

    bool HasStarted() const { return _started; }

    // Runs `routine` at once up to its first wait. It ends when this behaviour is destroyed or
    // its object becomes inactive in the hierarchy. Starting one on an inactive object does
    // nothing but log a warning.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineHandle handle) const;

    // Fire and forget: runs the task at once up to its first wait; an error it ends with goes to
    // the log. It ends quietly at its next resumption once this behaviour is destroyed, but
    // not on deactivation.
    template <class T>
    void StartTask(Task<T> task);

    // Calls `call` once, `delaySeconds` of game time from now, unless this behaviour is destroyed first.
    void Invoke(std::function<void()> call, double delaySeconds);
    void CancelInvokes();

    Log& GetLog() const;
    // Game time of the current frame, in seconds.
    double Time() const;

private:
    friend class Engine;
    friend class Object;
    std::uint64_t StartChain(Task<void> task, bool stopOnInactive);
    void StopChains(bool onlyInactiveStoppable);
    bool _started = false;
    bool _updates = true;
    std::vector<std::uint64_t> _chains;
};

namespace detail {
template <class T>
Task<void> DiscardResult(Task<T> task) {
    co_await std::move(task);
}
}  // namespace detail

template <class T>
void Behaviour::StartTask(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        StartChain(std::move(task), false);
    } else {
        StartChain(detail::DiscardResult(std::move(task)), false);
    }
}

}  // namespace engine
