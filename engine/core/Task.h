#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/core/Weak.h"

namespace engine {

class Engine;
class Behaviour;

// Everything a started coroutine chain shares: the engine that drives it, the behaviour that
// owns it (if any) and whether it has been stopped. Every frame of the chain (the root and
// the tasks it awaits) points at the same record. The scheduler owns it.
struct TaskChain {
    std::uint64_t id = 0;
    Engine* engine = nullptr;
    Weak<Behaviour> owner;
    bool owned = false;
    bool stopOnInactive = false;  // routines end when their object is deactivated
    bool cancelled = false;
    bool finished = false;
    int running = 0;
    std::coroutine_handle<> root;
    std::function<void(std::exception_ptr)> onFinished;
};

namespace detail {

struct PromiseBase {
    TaskChain* chain = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

// Reports a finished root to its chain; hands control to the awaiting parent otherwise.
void FinishRoot(PromiseBase& promise) noexcept;

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto& promise = h.promise();
        if (promise.continuation) return promise.continuation;
        FinishRoot(promise);
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

template <class T>
class Task;

namespace detail {

template <class T>
struct TaskPromise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    FinalAwaiter final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object();
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
};

}  // namespace detail

// An asynchronous operation written as a coroutine. It is lazy: nothing runs until it is
// awaited by another task or routine, or started by a behaviour or the engine. Awaiting it
// resumes the awaiter on the main thread when it completes, with its value or its error.
template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;

    Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    ~Task() { Reset(); }

    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiter) noexcept {
        _handle.promise().chain = awaiter.promise().chain;
        _handle.promise().continuation = awaiter;
        return _handle;
    }
    T await_resume() {
        auto& p = _handle.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

    // Hands the coroutine frame over to whoever starts it as the root of a chain.
    std::coroutine_handle<promise_type> Release() { return std::exchange(_handle, {}); }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> h) : _handle(h) {}
    void Reset() {
        if (_handle) _handle.destroy();
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
}  // namespace detail

// A timed routine: a task a behaviour runs; it ends with the behaviour's destruction or its
// object's deactivation.
using Routine = Task<void>;

}  // namespace engine
