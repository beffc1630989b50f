#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Task.h"
#include "engine/net/HttpRequest.h"

namespace engine {
class Engine;
}

enum class StorageFailure;
class StorageError;

// How one kind of download is asked for: what its answer may cost and when it is asked again.
// Every download of the app goes through Fetch with one of these, so that a refused token, a
// busy service, a stall, an endless answer or a redirect meets the same rule whoever asked.
struct FetchPolicy {
    // For the log: "catalogue", "picture", "mod file".
    std::string what;
    // The request carries the storage token: one is obtained first when none is held, and any
    // 401 renews it once and asks again (that request is not counted). A download from a plain
    // static host carries none and sets this false.
    bool storageToken = true;
    // Requests in all while the failure is one that may pass (no connection, a stall, a cut
    // answer, a busy service); other failures end the fetch at once.
    int maxRequests = 3;
    // The wait before a second request, doubled before each further one up to maxRetryDelay,
    // each with a jitter of ±20 %, or the longer wait the service asks for with "Retry-After"
    // (up to engine::net::MaxRetryAfterSeconds).
    double firstRetryDelay = 0.5;
    double maxRetryDelay = 30;
    // The most body bytes kept in memory (or written to the file); 0: no cap.
    std::uint64_t maxBodyBytes = 0;
    // A body saved to a file is also capped by the size the storage service announces for the
    // file in its "Dropbox-API-Result".
    bool capByAnnouncedSize = false;
    // Per request, on the wall clock: no byte for stallTimeout, or more than totalTimeout in
    // all, ends it as stalled. Zero leaves the HTTP client's limit.
    std::chrono::milliseconds stallTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
    int maxRedirects = 3;

    // The catalogue: asked once per Fetch (its caller asks for ever, with a notice on screen),
    // up to 64 MiB in memory.
    static FetchPolicy Catalogue();
    // A card's picture: three requests, up to 8 MiB, a stall of 10 s or a minute in all ends a
    // request.
    static FetchPolicy Picture();
    // A mod file, saved to a file: three requests, never more than the size announced.
    static FetchPolicy ModFile();
};

// The handle of one fetch under way, for whoever started it: stop it, ask again now, or read
// the progress of the request that is out. Main thread only.
class FetchControl {
public:
    // The running request is aborted and the fetch ends with StorageFailure::Cancelled; a
    // fetch not yet begun ends so at its start.
    void Cancel();
    // A request that hangs is given up and sent again, or the wait before the next request
    // ends: the next request goes at once. Not counted as a failed request.
    void RetryNow();
    bool Cancelled() const { return _cancelled; }
    // Whether RetryNow was asked and no request has gone since.
    bool RetryAsked() const { return _retryNow; }
    // Whether a request is out.
    bool Waiting() const { return _running != nullptr; }
    // Requests sent by the fetches that used this handle.
    int Requests() const { return _requests; }
    // Of the request that is out: bytes received, and the length it announced.
    std::uint64_t BytesReceived() const;
    std::optional<std::uint64_t> ContentLength() const;

    // The wait before the next request after `failures` failed ones (1 for the first), within
    // the policy's delays, with jitter; at least `retryAfter` when the service asked for it.
    double RetryDelay(const FetchPolicy& policy, int failures, std::optional<double> retryAfter);

private:
    friend struct FetchRun;
    engine::net::HttpRequest* _running = nullptr;
    bool _cancelled = false;
    bool _retryNow = false;
    int _requests = 0;
    std::mt19937 _jitter{std::random_device{}()};
};

// The answer of a fetch that succeeded (a 2xx, or a 304 to a conditional request).
struct FetchResult {
    int status = 0;
    // The body when it was kept in memory; room for engine::net::HttpRequest::kBodySlack bytes
    // past its end when its length was announced.
    std::vector<std::uint8_t> body;
    engine::net::HttpHeaders headers;
    std::optional<std::string> Header(std::string_view name) const;
};

// One download.
struct FetchRequest {
    // A fresh, unsent request, built anew for every request the fetch makes (after a renewal
    // it carries the new token). It may set headers of its own (an ETag to match, say).
    std::function<engine::net::HttpRequest(engine::Engine&)> make;
    // The body goes to this file (engine::net::HttpRequest::SaveBodyTo) instead of memory.
    std::optional<std::string> saveTo;
    // May be null.
    std::shared_ptr<FetchControl> control;
    // Whether a successful answer is what was asked for (a picture that is a picture); unset:
    // every answer is. One that is not counts as a failed request that may pass (a captive
    // portal's page sent with 200 goes away), and the fetch ends with StorageFailure::Damaged
    // once no request is left. The check logs why itself.
    std::function<bool(const FetchResult&)> accept;
    // Answers `accept` refused after which the fetch ends at once as StorageFailure::Damaged,
    // whatever requests the policy has left; 0: only the policy's count ends it. A download
    // whose every answer is checked by its digest sets it: a body that arrived whole and wrong
    // is tried once elsewhere, not again and again.
    int maxRefused = 0;
    // Called for every request that failed, before the fetch decides what follows, with the
    // request still readable: each caller logs in its own words. Unset: a warning naming the
    // policy's `what` and the request's error.
    std::function<void(const engine::net::HttpRequest&)> onFailed;
};

// Sends the request, waits for it the one way the engine waits for a request (co_await on
// its Send()), and asks again as the policy says. Resumes on the main thread with the answer,
// or ends with a StorageError saying what the user is told (the last failure's reason, with
// the Retry-After the service asked for). Every request it made is released on every path,
// also when the awaiting routine is stopped.
engine::Task<FetchResult> Fetch(engine::Engine& engine, FetchPolicy policy, FetchRequest request);

// A download from the storage account: the request DropboxHelper builds for `relativePath`.
FetchRequest StorageFile(std::string relativePath);

// Waits `seconds` of game time, or less when `control` is told RetryNow or Cancel. Resumes on
// the main thread.
engine::Task<> WaitBeforeRetry(engine::Engine& engine, std::shared_ptr<FetchControl> control, double seconds);

// Whether a request that failed so may succeed when asked again.
bool MayPass(StorageFailure failure);
