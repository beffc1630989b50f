#pragma once

#include <coroutine>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

// Awaitable completions that some other code signals.
//
// Awaiter<> (plain) and Awaiter<T> (typed) are one awaitable completion; CustomAwaiter<> and
// CustomAwaiter<T> are lists of awaiters that one Execute completes together. The plain forms are
// the void specialisations, so code writes `Awaiter<>` and `Awaiter<int>`.
//
// Where a waiter resumes: synchronously, inside Execute, on the thread that calls Execute.
// Nothing is remembered: waiting always suspends, an Execute that comes before anyone waits does
// nothing for a later waiter, and a second Execute resumes the same continuation again, so call
// it once per wait.

template <class T = void>
class Awaiter;

template <class T = void>
class CustomAwaiter;

// What co_await actually waits through: a pointer to the awaiter. g++ 12 copies an awaiter that
// co_await receives as a reference returned by a call (SetToken, a CustomAwaiter), and the
// continuation would land in the copy; a handle is safe to copy.
template <class T>
class AwaiterHandle {
public:
    explicit AwaiterHandle(Awaiter<T>& awaiter) noexcept : _awaiter(&awaiter) {}

    bool await_ready() const noexcept { return _awaiter->await_ready(); }
    void await_suspend(std::coroutine_handle<> continuation) noexcept { _awaiter->await_suspend(continuation); }
    T await_resume() const { return _awaiter->await_resume(); }

private:
    Awaiter<T>* _awaiter;
};

// What both forms of Awaiter share: the continuation and the cancellation token.
class AwaiterBase {
public:
    AwaiterBase() = default;
    // The continuation is stored in this object; a copy would never be resumed.
    AwaiterBase(const AwaiterBase&) = delete;
    AwaiterBase& operator=(const AwaiterBase&) = delete;

    bool await_ready() const noexcept { return false; }
    // Replaces any continuation stored before.
    void await_suspend(std::coroutine_handle<> continuation) noexcept { _continuation = continuation; }

    bool HasToken() const { return _hasToken; }

protected:
    void StoreToken(std::stop_token token) {
        _token = std::move(token);
        _hasToken = true;
    }

    void Complete() {
        if (_hasToken && _token.stop_requested()) return;
        if (_continuation) _continuation.resume();
    }

private:
    std::coroutine_handle<> _continuation;
    bool _hasToken = false;
    std::stop_token _token;
};

// Typed form: the waiter's co_await yields Result. T must be default-constructible and copyable.
template <class T>
class Awaiter : public AwaiterBase {
public:
    T Result{};

    T await_resume() const { return Result; }
    AwaiterHandle<T> operator co_await() & noexcept { return AwaiterHandle<T>(*this); }

    // Returns this awaiter so that `co_await awaiter.SetToken(token)` waits on it.
    Awaiter& SetToken(std::stop_token token) {
        StoreToken(std::move(token));
        return *this;
    }

    // Stores the result even when the token is cancelled, then resumes the waiter unless it is.
    void Execute(T result) {
        Result = std::move(result);
        Complete();
    }
};

template <>
class Awaiter<void> : public AwaiterBase {
public:
    void await_resume() const noexcept {}
    AwaiterHandle<void> operator co_await() & noexcept { return AwaiterHandle<void>(*this); }

    Awaiter& SetToken(std::stop_token token) {
        StoreToken(std::move(token));
        return *this;
    }

    void Execute() { Complete(); }
};

// The registration list both forms of CustomAwaiter share. Waiting and completing must happen
// on one thread: registering takes no lock.
template <class T>
class CustomAwaiterBase {
public:
    CustomAwaiterBase() = default;
    CustomAwaiterBase(const CustomAwaiterBase&) = delete;
    CustomAwaiterBase& operator=(const CustomAwaiterBase&) = delete;

    // Each wait registers its own awaiter: `co_await list` suspends until the next Execute.
    AwaiterHandle<T> operator co_await() { return AwaiterHandle<T>(CreateAwaiter()); }
    Awaiter<T>& GetAwaiter() { return CreateAwaiter(); }

    // Registers an awaiter with the token and returns it, to be awaited in place of this list.
    Awaiter<T>& SetToken(std::stop_token token) { return CreateAwaiter().SetToken(std::move(token)); }

    // Awaiters registered and not yet completed, including those an Execute under way has yet to reach.
    std::size_t Count() const { return _awaiters.size(); }

protected:
    // Completes, in registration order, every awaiter registered before the call, removing
    // each once it is done (a cancelled one without resuming its waiter). The lock is held
    // while the waiters run and is re-entrant: a continuation that waits again registers an
    // awaiter for the next Execute. A nested Execute from inside a continuation completes only
    // the awaiters no Execute has taken yet, so no waiter is resumed twice.
    // If a continuation throws, the loop ends, the lock is released and the error reaches the
    // caller; the awaiter whose continuation failed is removed and every later one of this call
    // stays registered, in order, for the next Execute.
    template <class... Result>
    void CompleteAll(const Result&... result) {
        std::lock_guard lock(_mutex);
        std::vector<typename std::list<Registration>::iterator> snapshot;
        for (auto it = _awaiters.begin(); it != _awaiters.end(); ++it) {
            if (!it->taken) {
                it->taken = true;
                snapshot.push_back(it);
            }
        }
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            try {
                snapshot[i]->awaiter.Execute(result...);
            } catch (...) {
                // The failing routine has ended with its error; resuming it again would be
                // undefined, so only the later ones are kept.
                _awaiters.erase(snapshot[i]);
                for (std::size_t j = i + 1; j < snapshot.size(); ++j) snapshot[j]->taken = false;
                throw;
            }
            _awaiters.erase(snapshot[i]);
        }
    }

private:
    struct Registration {
        Awaiter<T> awaiter;
        bool taken = false;
    };

    Awaiter<T>& CreateAwaiter() { return _awaiters.emplace_back().awaiter; }

    // A list so that awaiters keep their addresses while others come and go.
    std::list<Registration> _awaiters;
    std::recursive_mutex _mutex;
};

// Typed form: every waiter's co_await yields the value given to Execute.
template <class T>
class CustomAwaiter : public CustomAwaiterBase<T> {
public:
    void Execute(const T& result) { this->CompleteAll(result); }
};

template <>
class CustomAwaiter<void> : public CustomAwaiterBase<void> {
public:
    void Execute() { CompleteAll(); }
};
