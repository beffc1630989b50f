#pragma once

#include <coroutine>

#include "engine/net/HttpResult.h"

namespace engine {
struct TaskChain;
}

namespace engine::net {

class HttpTransfer;

// What HttpRequest::Send() returns: `co_await request.Send();` suspends until the request is
// done and yields its result. A coroutine that awaits an unfinished request resumes on the main
// thread inside HttpClient::Poll(), in the frame the request finished (or, after Abort(), at the
// next Poll), once every outcome of the request is readable. An already finished request does not
// suspend. One coroutine at a time may await a request. A coroutine still suspended when its
// request is released, or when the client is destroyed, is never resumed: its owner destroys it.
// Ignoring the awaitable is fine; the transfer has started either way.
class SendAwaitable {
public:
    bool await_ready() const;
    // Inside one of the engine's tasks or routines the awaiter resumes through the scheduler,
    // so a routine stopped while it waited (its object hidden or destroyed) is not resumed.
    template <class P>
    void await_suspend(std::coroutine_handle<P> awaiter) {
        if constexpr (requires { awaiter.promise().chain; })
            Suspend(awaiter, awaiter.promise().chain);
        else
            Suspend(awaiter, nullptr);
    }
    HttpResult await_resume() const;

private:
    friend class HttpRequest;
    void Suspend(std::coroutine_handle<> awaiter, TaskChain* chain);
    explicit SendAwaitable(HttpTransfer& transfer) : _transfer(&transfer) {}

    HttpTransfer* _transfer;
};

}  // namespace engine::net
