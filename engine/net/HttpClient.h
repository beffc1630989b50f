#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "engine/net/FormEncoding.h"
#include "engine/net/HttpClientSettings.h"
#include "engine/net/HttpRequest.h"

namespace engine {
class DiskWriter;
}

namespace engine::net {

class HttpTransfer;

// Runs every request it makes over one connection pool. Nothing happens between calls of Poll():
// the frame loop calls it once per frame on the main thread; it never blocks. Requests may outlive
// the client: they then read as done with ConnectionError "HTTP client was destroyed".
class HttpClient {
public:
    // Throws std::invalid_argument for negative timeouts or a per-host limit below 1.
    explicit HttpClient(HttpClientSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Requests are made unsent. The URL must be http or https; anything else throws
    // std::invalid_argument.
    HttpRequest Get(const std::string& url);
    // Sends the fields URL-encoded in their order as application/x-www-form-urlencoded.
    HttpRequest PostForm(const std::string& url, const FormFields& fields);
    HttpRequest Post(const std::string& url, std::string body, const std::string& contentType);

    // Moves every transfer forward, completes the finished ones and then resumes the coroutines
    // awaiting them. A call made from inside one of those coroutines returns at once.
    void Poll();

    // Between frames: waits up to `timeout` for network activity of the running transfers and
    // moves them forward, so that bytes arrive while the frame loop would sleep. Transfers that
    // finish are completed (their outcome readable) but their awaiters resume only at the next
    // Poll(), inside a frame. Returns at once when nothing is running; true when awaiters came
    // to wait for the next Poll() since the last call that said so (a transfer finished, or
    // one failed to start). Never resumes a coroutine.
    bool WaitForActivity(std::chrono::nanoseconds timeout);
    // The frame loop's sleep between frames: waits up to `timeout` (or less) for a transfer to
    // finish or for one of `wakeFds` (an engine's wake signal, a window's input) to turn
    // readable, moving the transfers forward meanwhile, and waits even when nothing is running,
    // to the nanosecond. True, and at once, as the one-argument form says: awaiters already
    // reported do not cut the wait short again. The caller looks at its descriptors itself.
    // Never resumes a coroutine.
    bool WaitForActivity(std::chrono::nanoseconds timeout, std::span<const int> wakeFds);
    // Whether any transfer is on the wire (not merely queued behind the per-host limit).
    bool HasRunningTransfers() const;

    const HttpClientSettings& Settings() const;
    // Downloads into files are made durable through `writer` from now on (see the settings).
    void SetWriter(DiskWriter* writer);
    // Requests sent and not yet done, queued ones included.
    std::size_t PendingCount() const;

private:
    friend class HttpTransfer;
    struct State;

    HttpRequest Make(const std::string& method, const std::string& url);
    void Submit(HttpTransfer& transfer);
    void Withdraw(HttpTransfer& transfer);
    void Forget(HttpTransfer& transfer);
    void ScheduleResume(HttpTransfer& transfer);
    void AdmitWaiting(const std::string& hostKey);
    // Completes the transfers curl reports finished; how many.
    int CollectFinished();
    // Whether awaiters were scheduled since the last call; they count as reported from now on.
    bool ReportResumes();

    std::unique_ptr<State> _state;
};

}  // namespace engine::net
