/*
 * Ties co_await to an HttpTransfer: a Done transfer skips suspension, otherwise SetAwaiter
 * receives the handle and resumption reads the transfer's result.
 */
#include "engine/net/SendAwaitable.h"

#include "engine/net/HttpTransfer.h"

namespace engine::net {

bool SendAwaitable::await_ready() const { return _transfer->CurrentPhase() == HttpTransfer::Phase::Done; }

void SendAwaitable::Suspend(std::coroutine_handle<> awaiter, TaskChain* chain) {
    _transfer->SetAwaiter(awaiter, chain);
}

HttpResult SendAwaitable::await_resume() const { return _transfer->Result(); }

}  // namespace engine::net
