#include "engine/core/Behaviour.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

namespace engine {

std::uint64_t Behaviour::StartChain(Task<void> task, bool stopOnInactive) {
    Scheduler& scheduler = GetEngine().GetScheduler();
    std::erase_if(_chains, [&](std::uint64_t id) { return !scheduler.IsRunning(id); });
    Scheduler::StartOptions options;
    options.owner = Weak<Behaviour>(this);
    options.owned = true;
    options.stopOnInactive = stopOnInactive;
    // The id is recorded before the chain first runs, so a routine that deactivates its own
    // object on its first step stops itself.
    std::uint64_t id = scheduler.Start(std::move(task), std::move(options));
    _chains.push_back(id);
    return id;
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    if (!IsAlive() || !GetObject().ActiveInHierarchy()) {
        GetLog().Warning("A routine cannot start on an inactive object: " + GetObject().Name(), &GetObject());
        return {};
    }
    return RoutineHandle{StartChain(std::move(routine), true)};
}

void Behaviour::StopRoutine(RoutineHandle handle) {
    if (handle) GetEngine().GetScheduler().Stop(handle.id);
}

void Behaviour::StopAllRoutines() { StopChains(true); }

bool Behaviour::IsRoutineRunning(RoutineHandle handle) const {
    return handle && GetEngine().GetScheduler().IsRunning(handle.id);
}

void Behaviour::StopChains(bool onlyInactiveStoppable) {
    // Called while this object is being deactivated or destroyed; the chains' records decide
    // which of them end.
    Scheduler& scheduler = GetEngine().GetScheduler();
    for (std::uint64_t id : _chains) {
        if (onlyInactiveStoppable) {
            // Tasks (not routines) survive deactivation; the scheduler knows which is which.
            scheduler.StopIfRoutine(id);
        } else {
            scheduler.Stop(id);
        }
    }
    std::erase_if(_chains, [&](std::uint64_t id) { return !scheduler.IsRunning(id); });
}

void Behaviour::Invoke(std::function<void()> call, double delaySeconds) {
    Engine& engine = GetEngine();
    engine.GetScheduler().AddDelayedCall(this, engine.TimeNanos() + SecondsToNanos(delaySeconds), std::move(call));
}

void Behaviour::CancelInvokes() { GetEngine().GetScheduler().CancelDelayedCalls(this); }

Log& Behaviour::GetLog() const { return GetEngine().GetLog(); }

double Behaviour::Time() const { return GetEngine().Time(); }

}  // namespace engine
