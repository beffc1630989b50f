#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/core/Task.h"
#include "engine/core/Weak.h"

namespace engine {

class Engine;
class Behaviour;
class Component;

// Runs the engine's coroutine chains on the main thread: it owns every started chain, keeps
// the waits of suspended ones and resumes them at their stage of the frame. A chain that was
// stopped, or whose owning behaviour is gone, is never resumed again; its frames are freed at
// the end of the frame, when none of its code is on the stack.
class Scheduler {
public:
    explicit Scheduler(Engine& engine);
    ~Scheduler();

    struct StartOptions {
        Weak<Behaviour> owner;
        bool owned = false;
        bool stopOnInactive = false;
        std::function<void(std::exception_ptr)> onFinished;  // none: errors go to the log
    };
    // Makes `root` the root of a new chain and runs it at once up to its first suspension.
    template <class T>
    std::uint64_t Start(Task<T> task, StartOptions options) {
        auto handle = task.Release();
        TaskChain& chain = NewChain(std::move(options));
        handle.promise().chain = &chain;
        chain.root = handle;
        Resume(chain.id, handle);
        return chain.id;
    }

    void Stop(std::uint64_t chainId);
    void StopIfRoutine(std::uint64_t chainId);
    bool IsRunning(std::uint64_t chainId) const;
    size_t LiveChainCount() const { return _chains.size(); }

    // Waits, registered by the awaitables while their coroutine suspends.
    void WaitUntilTime(TaskChain& chain, std::coroutine_handle<> h, std::int64_t dueNanos);
    void WaitNextFrame(TaskChain& chain, std::coroutine_handle<> h);
    void WaitEndOfFrame(TaskChain& chain, std::coroutine_handle<> h);
    // A condition wait with no `wakeAt` keeps frames coming while it waits; one with `wakeAt` lets
    // the loop sleep: it is tested in every frame that runs, and `wakeAt` names the game time at
    // which it may turn true with nothing else happening (Scheduler::NeverDue for none).
    void WaitCondition(TaskChain& chain, std::coroutine_handle<> h, std::function<bool()> condition,
                       std::function<std::int64_t()> wakeAt = {});
    // Resumes `h` of the chain now, unless the chain was stopped or its owner is gone (main
    // thread; for awaitables of other layers that complete inside a frame stage).
    void ResumeNow(std::uint64_t chainId, std::coroutine_handle<> h) { Resume(chainId, h); }
    // Thread-safe: resume `h` on the main thread at the next frame's input stage.
    void Post(std::uint64_t chainId, std::coroutine_handle<> h);

    // Delayed calls end only with their owner's destruction.
    std::uint64_t AddDelayedCall(const Component* owner, std::int64_t dueNanos, std::function<void()> call);
    void CancelDelayedCalls(const Component* owner);

    static constexpr std::int64_t NeverDue = INT64_MAX;
    // The earliest game time at which a wait is over: `nowNanos` when the next frame has work
    // (something posted, a wait for the next frame or its end, a condition that needs every
    // frame), the earliest timed wait or delayed call, or NeverDue.
    std::int64_t NextDueNanos(std::int64_t nowNanos) const;

    // Frame stages, called by the engine's frame step.
    void RunPosted();
    void RunDue(std::int64_t nowNanos, std::uint64_t frame);
    // How many waits it resumed.
    size_t RunEndOfFrame(std::uint64_t frame);
    void Sweep();

    // Called by the finish of a root coroutine.
    void OnRootFinished(TaskChain& chain, std::exception_ptr error);

private:
    struct Wait {
        std::uint64_t chainId;
        std::coroutine_handle<> handle;
        std::int64_t dueNanos = 0;
        std::uint64_t frame = 0;  // the frame in which the wait began
        std::function<bool()> condition;
        std::function<std::int64_t()> wakeAt;
    };
    struct DelayedCall {
        std::uint64_t id;
        Weak<Component> owner;
        bool owned;
        std::int64_t dueNanos;
        std::function<void()> call;
        bool cancelled = false;
    };

    TaskChain& NewChain(StartOptions options);
    void Resume(std::uint64_t chainId, std::coroutine_handle<> h);
    bool ShouldStop(const TaskChain& chain) const;
    void Cancel(TaskChain& chain);
    std::uint64_t CurrentFrame() const;

    Engine& _engine;
    std::uint64_t _nextId = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<TaskChain>> _chains;
    std::vector<std::uint64_t> _toSweep;
    std::vector<Wait> _timeWaits;
    std::vector<Wait> _frameWaits;
    std::vector<Wait> _conditionWaits;
    std::vector<Wait> _endOfFrameWaits;
    std::vector<DelayedCall> _delayed;
    mutable std::mutex _postedMutex;
    std::vector<std::pair<std::uint64_t, std::coroutine_handle<>>> _posted;
};

}  // namespace engine
