/*
 * Runs one download as a coroutine loop: Fetch obtains a storage token if the policy needs one,
 * builds a fresh request, sends it under the policy's limits, then returns the answer, renews the
 * token, or counts a failure and waits before asking again. FetchControl is the state shared with
 * the caller: its flags are set from outside and read by the loop, while FetchRun lends it a
 * pointer to the request that is out. MayPass and RetryDelay decide whether and when another
 * request follows.
 */
#include "app/catalogue/StorageFetch.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/catalogue/DropboxHelper.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/net/RetryAfter.h"

namespace {

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. The
// characters are taken as unsigned because std::tolower is undefined for negative values.
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The size a storage service announces for the file it sends, in its "Dropbox-API-Result".
std::optional<std::uint64_t> AnnouncedSize(const engine::net::HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!SameName(name, "Dropbox-API-Result")) continue;
        // With exceptions off, malformed JSON gives a discarded value, which fails the is_object
        // test below and so announces no size.
        nlohmann::json result = nlohmann::json::parse(value, nullptr, false);
        if (!result.is_object()) return std::nullopt;
        auto size = result.find("size");
        // A negative, fractional or quoted size counts as none announced.
        if (size == result.end() || !size->is_number_unsigned()) return std::nullopt;
        return size->get<std::uint64_t>();
    }
    return std::nullopt;
}

engine::net::RequestLimits LimitsOf(const FetchPolicy& policy) {
    engine::net::RequestLimits limits;
    limits.maxBodyBytes = policy.maxBodyBytes;
    if (policy.capByAnnouncedSize) limits.capFromHeaders = AnnouncedSize;
    limits.maxRedirects = policy.maxRedirects;
    limits.stallTimeout = policy.stallTimeout;
    limits.totalTimeout = policy.totalTimeout;
    return limits;
}

}  // namespace

// With one request the first counted failure throws without a wait; a refused token still gets its
// second request, since that one is not counted.
FetchPolicy FetchPolicy::Catalogue() {
    FetchPolicy policy;
    policy.what = "catalogue";
    policy.maxRequests = 1;
    policy.maxBodyBytes = 64u << 20;
    policy.totalTimeout = std::chrono::minutes(10);
    return policy;
}

FetchPolicy FetchPolicy::Picture() {
    FetchPolicy policy;
    policy.what = "picture";
    policy.maxBodyBytes = 8u << 20;
    policy.stallTimeout = std::chrono::seconds(10);
    policy.totalTimeout = std::chrono::minutes(1);
    return policy;
}

// The ceiling is shifted as 64 bits: in 32 bits, 4 << 30 would wrap to 0, which means no cap.
FetchPolicy FetchPolicy::ModFile() {
    FetchPolicy policy;
    policy.what = "mod file";
    policy.firstRetryDelay = 1.0;
    // A mod is a file, not memory; the ceiling only stops an answer with no announced size.
    policy.maxBodyBytes = 4ull << 30;
    policy.capByAnnouncedSize = true;
    policy.totalTimeout = std::chrono::hours(1);
    return policy;
}

void FetchControl::Cancel() {
    // Set before the abort, so that Fetch finds the reason when the aborted request wakes it. With
    // no request out, the flag alone ends the wait or stops the next round.
    _cancelled = true;
    if (_running) _running->Abort();
}

void FetchControl::RetryNow() {
    _retryNow = true;
    if (_running) _running->Abort();
}

// Falls back to 0 between requests, so progress starts again with each retry.
std::uint64_t FetchControl::BytesReceived() const { return _running ? _running->BytesReceived() : 0; }

std::optional<std::uint64_t> FetchControl::ContentLength() const {
    return _running ? _running->ContentLength() : std::nullopt;
}

double FetchControl::RetryDelay(const FetchPolicy& policy, int failures, std::optional<double> retryAfter) {
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    // With a first delay of 0.5 s, failures 1, 2 and 3 give 0.5, 1 and 2 s; the jitter then
    // spreads the last over 1.6 to 2.4 s. The cap applies before the jitter, and a Retry-After of
    // 10 s would replace any of these.
    const double doubled = policy.firstRetryDelay * std::pow(2.0, std::max(0, failures - 1));
    const double backoff = std::min(policy.maxRetryDelay, doubled) * jitter(_jitter);
    return retryAfter ? std::max(backoff, *retryAfter) : backoff;
}

std::optional<std::string> FetchResult::Header(std::string_view name) const {
    // Repeated headers are joined in order, "a" and "b" giving "a, b". A header present but empty
    // gives an empty string, a missing one nullopt.
    std::optional<std::string> joined;
    for (const auto& [headerName, value] : headers) {
        if (!SameName(headerName, name)) continue;
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

bool MayPass(StorageFailure failure) {
    // Damaged falls under the default, so Fetch needs its own mayPass flag to ask again after a
    // refused body.
    switch (failure) {
        case StorageFailure::NoConnection:
        case StorageFailure::Stalled:
        case StorageFailure::CutOff:
        case StorageFailure::Busy:
            return true;
        default:
            return false;
    }
}

FetchRequest StorageFile(std::string relativePath) {
    FetchRequest request;
    // The closure owns the path, since Fetch calls make again for each request, after this
    // function has returned.
    request.make = [path = std::move(relativePath)](engine::Engine& engine) {
        return DropboxHelper::GetRequestForFileDownload(engine, path);
    };
    return request;
}

engine::Task<> WaitBeforeRetry(engine::Engine& engine, std::shared_ptr<FetchControl> control, double seconds) {
    // The deadline is fixed once, while the flags are looked at each time the condition is tested.
    const std::int64_t until = engine.TimeNanos() + engine::SecondsToNanos(seconds);
    engine::WaitUntil wait{[&engine, control, until] {
                               return control->RetryAsked() || control->Cancelled() || engine.TimeNanos() >= until;
                           },
                           [until] { return until; }};
    co_await wait;
}

// The steps of one fetch that need the control's inside.
struct FetchRun {
    // Marks the request as the one out for as long as it lives, whichever way the fetch ends.
    struct Out {
        FetchControl& control;
        Out(FetchControl& control, engine::net::HttpRequest& request) : control(control) {
            control._running = &request;
            ++control._requests;
        }
        // Clears the pointer even when the coroutine is destroyed while waiting, so that a later
        // Cancel or RetryNow cannot reach a request that is gone.
        ~Out() { control._running = nullptr; }
    };
    // Reads and clears in one step, so one RetryNow excuses one aborted request only.
    static bool TakeRetryNow(FetchControl& control) { return std::exchange(control._retryNow, false); }
};

engine::Task<FetchResult> Fetch(engine::Engine& engine, FetchPolicy policy, FetchRequest fetch) {
    std::shared_ptr<FetchControl> control = fetch.control ? fetch.control : std::make_shared<FetchControl>();
    auto cancelled = [&policy] {
        return StorageError(StorageFailure::Cancelled, "the " + policy.what + " download was cancelled");
    };
    int failures = 0;
    int refused = 0;
    bool renewed = false;
    for (;;) {
        if (control->Cancelled()) throw cancelled();
        // Drops an ask that has just ended the wait; left set, it would make a real failure of the
        // coming request look like one given up on purpose, and go uncounted.
        FetchRun::TakeRetryNow(*control);
        std::optional<StorageError> failed;
        // A damaged answer ends the fetch, unless it was a whole answer that the caller's check
        // refused: such a page may go away.
        bool mayPass = false;
        if (policy.storageToken && !DropboxHelper::HasToken()) {
            // One token request, however many downloads find themselves without one.
            try {
                co_await DropboxHelper::RenewToken(engine, DropboxHelper::TokenGeneration());
            } catch (const StorageError& e) {
                failed = StorageError(e.failure, std::string("no storage token: ") + e.what(), e.retryAfter);
            }
        }
        if (!failed) {
            // Read before the request is built, so that a renewal after a refusal names the token
            // this request carried, not one obtained meanwhile by another fetch.
            const std::uint64_t generation = DropboxHelper::TokenGeneration();
            engine::net::HttpRequest request = fetch.make(engine);
            request.SetLimits(LimitsOf(policy));
            if (fetch.saveTo) request.SaveBodyTo(*fetch.saveTo);
            {
                FetchRun::Out out(*control, request);
                // A named awaitable: g++ 12 destroys a temporary's captures twice inside co_await.
                auto sent = request.Send();
                co_await sent;
            }
            if (request.Result() == engine::net::HttpResult::Success) {
                if (policy.storageToken) DropboxHelper::NoteServiceAnswered();
                FetchResult result;
                result.status = request.StatusCode();
                result.headers = request.ResponseHeaders();
                result.body = request.TakeBody();
                request.Release();
                if (!fetch.accept || fetch.accept(result)) co_return result;
                failed =
                    StorageError(StorageFailure::Damaged, "the " + policy.what + " download is not what was asked for");
                // With maxRefused 2, the first refusal (1 < 2) may be asked again and the second
                // (2 < 2 fails) ends the fetch, even if the policy has requests left.
                mayPass = fetch.maxRefused <= 0 || ++refused < fetch.maxRefused;
            } else if (control->Cancelled()) {
                // Tested before the retry flag, so a fetch told both to cancel and to retry ends.
                throw cancelled();
            } else if (FetchRun::TakeRetryNow(*control)) {
                // Given up on purpose to ask again at once: no failure of the service.
                continue;
            } else if (policy.storageToken && DropboxHelper::IsAuthFailure(request) && !renewed) {
                // Any refusal of the token (expired, or unknown to a restarted service) renews it
                // once and asks again; a refusal right after a renewal is a failure of its own.
                renewed = true;
                request.Release();
                try {
                    co_await DropboxHelper::RenewToken(engine, generation);
                    continue;
                } catch (const StorageError& e) {
                    // A failed renewal is counted below like a failed request, and its own reason
                    // decides whether to go on.
                    failed = e;
                }
            } else {
                if (fetch.onFailed)
                    fetch.onFailed(request);
                else
                    engine.GetLog().Warning("The " + policy.what + " download failed: " + request.Error());
                failed = DropboxHelper::ErrorOf(request, "the " + policy.what + " request");
            }
        }
        ++failures;
        // With maxRequests 3, failures 1 and 2 lead to a wait and the third throws, carrying the
        // last failure's reason.
        if (!(mayPass || MayPass(failed->failure)) || failures >= policy.maxRequests) throw *failed;
        const double wait = control->RetryDelay(policy, failures, failed->retryAfter);
        engine.GetLog().Info("Asking for the " + policy.what + " again in " + std::to_string(wait) + " s");
        // A Cancel during this wait returns here early and is thrown at the top of the loop.
        co_await WaitBeforeRetry(engine, control, wait);
    }
}
