/*
 * Runs coroutine chains and delayed calls in step with the engine's frames. A suspended chain
 * leaves its handle in a wait list or in _posted; RunDue, RunEndOfFrame and RunPosted take handles
 * out and pass them to Resume, which finds the chain by id and checks that it may go on. Stopping
 * a chain only marks and queues it, and Sweep destroys its coroutine later, when none of its code
 * is on the stack. Only the posted list is guarded by a mutex, so the other methods must stay on
 * one thread.
 */
#include "engine/core/Scheduler.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace engine {

namespace detail {
void FinishRoot(PromiseBase& promise) noexcept {
    TaskChain* chain = promise.chain;
    if (!chain) return;
    chain->engine->GetScheduler().OnRootFinished(*chain, promise.error);
}
}  // namespace detail

Scheduler::Scheduler(Engine& engine) : _engine(engine) {}

Scheduler::~Scheduler() {
    // Erasing a chain does not free its coroutine, so those still suspended are destroyed by hand.
    for (auto& [id, chain] : _chains)
        if (chain->root) chain->root.destroy();
}

TaskChain& Scheduler::NewChain(StartOptions options) {
    auto chain = std::make_unique<TaskChain>();
    // Ids are not reused, so a late wait or Stop for a chain that is gone finds nothing rather
    // than a newer chain.
    chain->id = _nextId++;
    chain->engine = &_engine;
    chain->owner = options.owner;
    chain->owned = options.owned;
    chain->stopOnInactive = options.stopOnInactive;
    chain->onFinished = std::move(options.onFinished);
    TaskChain& ref = *chain;
    _chains.emplace(ref.id, std::move(chain));
    return ref;
}

// The owned flag tells a chain started without an owner, which runs on, from one whose owner has
// been destroyed, which must stop; the weak reference is null in both cases.
bool Scheduler::ShouldStop(const TaskChain& chain) const {
    if (chain.cancelled || chain.finished) return true;
    if (!chain.owned) return false;
    Behaviour* owner = chain.owner.Get();
    if (!owner) return true;
    return chain.stopOnInactive && !owner->GetObject().ActiveInHierarchy();
}

void Scheduler::Cancel(TaskChain& chain) {
    // A chain already cancelled or finished is in the sweep queue, so it is not queued twice.
    if (chain.cancelled || chain.finished) return;
    chain.cancelled = true;
    _toSweep.push_back(chain.id);
}

void Scheduler::Resume(std::uint64_t chainId, std::coroutine_handle<> h) {
    auto it = _chains.find(chainId);
    if (it == _chains.end()) return;
    TaskChain& chain = *it->second;
    if (ShouldStop(chain)) {
        Cancel(chain);
        return;
    }
    // Counts the resumes of this chain now on the stack. The coroutine may stop its own chain
    // while it runs, and Sweep must not free it before this returns to zero.
    ++chain.running;
    h.resume();
    --chain.running;
}

void Scheduler::Stop(std::uint64_t chainId) {
    auto it = _chains.find(chainId);
    if (it != _chains.end()) Cancel(*it->second);
}

void Scheduler::StopIfRoutine(std::uint64_t chainId) {
    auto it = _chains.find(chainId);
    if (it != _chains.end() && it->second->stopOnInactive) Cancel(*it->second);
}

bool Scheduler::IsRunning(std::uint64_t chainId) const {
    auto it = _chains.find(chainId);
    return it != _chains.end() && !it->second->cancelled && !it->second->finished;
}

std::uint64_t Scheduler::CurrentFrame() const { return _engine.FrameCount(); }

void Scheduler::WaitUntilTime(TaskChain& chain, std::coroutine_handle<> h, std::int64_t dueNanos) {
    // The current frame is stored with each wait so that RunDue can hold it back until a later
    // one.
    _timeWaits.push_back({chain.id, h, dueNanos, CurrentFrame(), {}});
}

void Scheduler::WaitNextFrame(TaskChain& chain, std::coroutine_handle<> h) {
    _frameWaits.push_back({chain.id, h, 0, CurrentFrame(), {}});
}

void Scheduler::WaitEndOfFrame(TaskChain& chain, std::coroutine_handle<> h) {
    _endOfFrameWaits.push_back({chain.id, h, 0, CurrentFrame(), {}});
}

void Scheduler::WaitCondition(TaskChain& chain, std::coroutine_handle<> h, std::function<bool()> condition,
                              std::function<std::int64_t()> wakeAt) {
    // wakeAt is optional and only informs NextDueNanos; RunDue tests the condition whatever it
    // says.
    _conditionWaits.push_back({chain.id, h, 0, CurrentFrame(), std::move(condition), std::move(wakeAt)});
}

void Scheduler::Post(std::uint64_t chainId, std::coroutine_handle<> h) {
    {
        std::lock_guard lock(_postedMutex);
        _posted.emplace_back(chainId, h);
    }
    // Notified after the lock is released, so that a woken thread does not run straight into it.
    _engine.Wake().Notify();
}

// The earliest time there is work here: nowNanos for work that is ready or must be polled,
// NeverDue when nothing waits. A timed wait at 500 and a condition with wakeAt 300 give 300.
std::int64_t Scheduler::NextDueNanos(std::int64_t nowNanos) const {
    {
        std::lock_guard lock(_postedMutex);
        if (!_posted.empty()) return nowNanos;
    }
    auto live = [this](const Wait& w) {
        auto it = _chains.find(w.chainId);
        return it != _chains.end() && !ShouldStop(*it->second);
    };
    for (const auto* waits : {&_frameWaits, &_endOfFrameWaits})
        for (const Wait& w : *waits)
            if (live(w)) return nowNanos;
    std::int64_t due = NeverDue;
    for (const Wait& w : _conditionWaits) {
        if (!live(w)) continue;
        // With no wake time, the only way to learn that the condition holds is to test it every
        // frame.
        if (!w.wakeAt) return nowNanos;
        due = std::min(due, w.wakeAt());
    }
    for (const Wait& w : _timeWaits)
        if (live(w)) due = std::min(due, w.dueNanos);
    for (const DelayedCall& d : _delayed)
        if (!d.cancelled && (!d.owned || d.owner)) due = std::min(due, d.dueNanos);
    return due;
}

std::uint64_t Scheduler::AddDelayedCall(const Component* owner, std::int64_t dueNanos, std::function<void()> call) {
    std::uint64_t id = _nextId++;
    _delayed.push_back(
        {id, Weak<Component>(const_cast<Component*>(owner)), owner != nullptr, dueNanos, std::move(call)});
    return id;
}

void Scheduler::CancelDelayedCalls(const Component* owner) {
    for (auto& d : _delayed)
        if (d.owner.Get() == owner) d.cancelled = true;
}

void Scheduler::RunPosted() {
    std::vector<std::pair<std::uint64_t, std::coroutine_handle<>>> posted;
    {
        std::lock_guard lock(_postedMutex);
        posted.swap(_posted);
    }
    // Resumed outside the lock, because a coroutine may call Post, which takes the same mutex.
    // Handles posted meanwhile wait for the next RunPosted.
    for (auto& [id, h] : posted) Resume(id, h);
}

void Scheduler::RunDue(std::int64_t nowNanos, std::uint64_t frame) {
    // Each list is taken whole first: a wait registered while resuming belongs to a later frame.
    std::vector<Wait> frames;
    frames.swap(_frameWaits);
    for (auto& w : frames) {
        if (w.frame < frame)
            Resume(w.chainId, w.handle);
        else
            _frameWaits.push_back(std::move(w));
    }

    std::vector<Wait> timed;
    timed.swap(_timeWaits);
    for (auto& w : timed) {
        // A wait made in frame 7 is resumed in frame 8 at the earliest, even if its time has
        // already come, so a loop of zero-length waits cannot hold up a frame.
        if (w.frame < frame && nowNanos >= w.dueNanos)
            Resume(w.chainId, w.handle);
        else
            _timeWaits.push_back(std::move(w));
    }

    std::vector<Wait> conditions;
    conditions.swap(_conditionWaits);
    for (auto& w : conditions) {
        auto it = _chains.find(w.chainId);
        // Checked before condition() is called, since the condition may use things that went away
        // with the chain's owner.
        if (it == _chains.end() || ShouldStop(*it->second)) {
            if (it != _chains.end()) Cancel(*it->second);
            continue;
        }
        if (w.frame < frame && w.condition())
            Resume(w.chainId, w.handle);
        else
            _conditionWaits.push_back(std::move(w));
    }

    std::vector<DelayedCall> delayed;
    delayed.swap(_delayed);
    for (auto& d : delayed) {
        // A call whose owner has been destroyed is dropped here without running; one added without
        // an owner has no such tie.
        if (d.cancelled || (d.owned && !d.owner)) continue;
        if (nowNanos >= d.dueNanos) {
            const Object* context = d.owner ? &d.owner->GetObject() : nullptr;
            RunGuarded(_engine.GetLog(), context, d.call);
        } else
            _delayed.push_back(std::move(d));
    }
}

size_t Scheduler::RunEndOfFrame(std::uint64_t frame) {
    std::vector<Wait> waits;
    waits.swap(_endOfFrameWaits);
    // Waits added by the coroutines resumed here go into the emptied member list and run at the
    // next call.
    for (auto& w : waits) Resume(w.chainId, w.handle);
    return waits.size();
}

void Scheduler::OnRootFinished(TaskChain& chain, std::exception_ptr error) {
    chain.finished = true;
    // The coroutine is still finishing when this is called, so it is only queued for Sweep, not
    // destroyed.
    _toSweep.push_back(chain.id);
    if (chain.onFinished) {
        // A chain with onFinished hands its error over, null on success, and nothing is logged for
        // it.
        chain.onFinished(error);
        return;
    }
    if (!error) return;
    const Object* context = nullptr;
    if (Behaviour* owner = chain.owner.Get()) context = &owner->GetObject();
    try {
        // An exception_ptr cannot be read directly; throwing it again is how the message is
        // reached.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        _engine.GetLog().Error(e.what(), context);
    } catch (...) {
        _engine.GetLog().Error("unknown error", context);
    }
}

void Scheduler::Sweep() {
    std::vector<std::uint64_t> pending;
    pending.swap(_toSweep);
    for (std::uint64_t id : pending) {
        auto it = _chains.find(id);
        if (it == _chains.end()) continue;
        if (it->second->running > 0) {
            // Part of this chain is still on the stack, so it is kept for a later sweep.
            _toSweep.push_back(id);
            continue;
        }
        auto root = it->second->root;
        // Removed from the map before the coroutine is destroyed: destructors of its locals may
        // call the scheduler, and must find the chain already gone.
        _chains.erase(it);
        if (root) root.destroy();
    }
    // Waits of chains that are gone are dropped here rather than when they come due, so that
    // nothing keeps a handle into a freed frame for long.
    auto gone = [&](const Wait& w) { return !_chains.contains(w.chainId); };
    std::erase_if(_timeWaits, gone);
    std::erase_if(_frameWaits, gone);
    std::erase_if(_conditionWaits, gone);
    std::erase_if(_endOfFrameWaits, gone);
}

}  // namespace engine
