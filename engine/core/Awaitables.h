#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/core/Clock.h"
#include "engine/core/Engine.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Task.h"

// What a task or routine can wait for. Each resumes its coroutine on the main thread, at the
// stage of the frame its comment names.
namespace engine {

// Resumes at the routine stage of the first frame whose game time is at least N seconds after
// the time of the frame in which the wait began.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskChain& chain = *h.promise().chain;
        chain.engine->GetScheduler().WaitUntilTime(chain, h, chain.engine->TimeNanos() + SecondsToNanos(seconds));
    }
    void await_resume() const noexcept {}
};

// Resumes at the routine stage of the next frame.
struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskChain& chain = *h.promise().chain;
        chain.engine->GetScheduler().WaitNextFrame(chain, h);
    }
    void await_resume() const noexcept {}
};

// Resumes after this frame's drawing, before destroyed objects are freed.
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskChain& chain = *h.promise().chain;
        chain.engine->GetScheduler().WaitEndOfFrame(chain, h);
    }
    void await_resume() const noexcept {}
};

// Tests the condition once per frame, at the routine stage, starting with the next frame.
// A condition that owns what it captures (a lambda capturing a shared_ptr by value, say) must
// be named before it is awaited: `WaitUntil wait(cond); co_await wait;`. g++ 12 destroys such
// a temporary of a co_await expression twice; conditions capturing by reference are safe either way.
//
// With the condition alone the wait keeps frames coming, so that a condition on anything at
// all is seen in time. With `wakeAt` too the loop may sleep while it waits: the condition is
// still tested in every frame that runs, and `wakeAt` (tested as the loop goes to sleep) names
// the game time at which it may turn true with nothing else happening, Scheduler::NeverDue when
// only what frames do (input, a finished transfer or write, other routines) can make it true.
class WaitUntil {
public:
    template <class F>
    explicit WaitUntil(F condition) : _condition(std::move(condition)) {}
    template <class F, class G>
    WaitUntil(F condition, G wakeAt) : _condition(std::move(condition)), _wakeAt(std::move(wakeAt)) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskChain& chain = *h.promise().chain;
        chain.engine->GetScheduler().WaitCondition(chain, h, std::move(_condition), std::move(_wakeAt));
    }
    void await_resume() const noexcept {}

private:
    std::function<bool()> _condition;
    std::function<std::int64_t()> _wakeAt;
};

// For the `wakeAt` of a WaitUntil whose condition only what frames do can make true.
inline std::int64_t NeverByItself() { return Scheduler::NeverDue; }

// Runs `work` on a worker thread; the awaiting coroutine resumes on the main thread at the
// input stage of a later frame with the result, or the error the work threw. `work` must touch
// no engine object.
template <class F>
class RunOnWorker {
public:
    using Result = std::invoke_result_t<F>;
    explicit RunOnWorker(F work) : _work(std::move(work)), _state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskChain& chain = *h.promise().chain;
        Engine* engine = chain.engine;
        std::uint64_t chainId = chain.id;
        engine->SubmitWork([engine, chainId, h, state = _state, work = std::move(_work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                } else {
                    state->value.emplace(work());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            engine->GetScheduler().Post(chainId, h);
        });
    }
    Result await_resume() {
        if (_state->error) std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*_state->value);
    }

private:
    struct State {
        std::optional<std::conditional_t<std::is_void_v<Result>, char, Result>> value;
        std::exception_ptr error;
    };
    F _work;
    std::shared_ptr<State> _state;
};

}  // namespace engine
