#include "engine/net/SendAwaitable.h"

#include "engine/net/HttpTransfer.h"

namespace engine::net {

bool SendAwaitable::await_ready() const
{
    return _transfer->CurrentPhase() == HttpTransfer::Phase::Done;
}

void SendAwaitable::await_suspend(std::coroutine_handle<> awaiter)
{
    _transfer->SetAwaiter(awaiter);
}

HttpResult SendAwaitable::await_resume() const
{
    return _transfer->Result();
}

} // namespace engine::net
