#include "engine/net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <curl/curl.h>
#include <poll.h>

#include "engine/net/HttpTransfer.h"

namespace engine::net {

namespace {

// If the call throws, the flag stays unset and the next client tries again.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("Cannot initialise libcurl");
    });
}

// The queue key of a URL: scheme, host and port, as curl itself groups connections.
std::string HostKeyOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) throw std::runtime_error("Cannot parse URLs: out of memory");
    std::string key;
    bool valid = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (valid) {
        // The default port is filled in when the URL names none, so an https URL without a port
        // and one with port 443 share a queue.
        valid = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    }
    if (valid) {
        std::string schemeText = scheme;
        std::transform(schemeText.begin(), schemeText.end(), schemeText.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        valid = schemeText == "http" || schemeText == "https";
        key = schemeText + "://" + host + ":" + port;
    }
    // The parts start as null, so they can be freed on every path; the throw waits until that is
    // done.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    if (!valid) throw std::invalid_argument("Not an http or https URL: \"" + url + "\"");
    return key;
}

// Waits up to `timeout` for one of `fds` (negative ones left out) to turn readable; with none,
// a sleep of that length.
void WaitForDescriptors(std::span<const int> fds, std::chrono::nanoseconds timeout) {
    std::vector<pollfd> watched;
    watched.reserve(fds.size());
    for (int fd : fds)
        if (fd >= 0) watched.push_back({fd, POLLIN, 0});
    const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    // An interrupted wait ends early, which the caller's loop takes as any early end.
    ::ppoll(watched.data(), static_cast<nfds_t>(watched.size()), &wait, nullptr);
}

}  // namespace

struct HttpClient::State {
    struct Host {
        // Transfers of this host now in the multi handle; at most maxConnectionsPerHost.
        int running = 0;
        // Served from the front, in the order of sending.
        std::deque<HttpTransfer*> waiting;
    };

    HttpClientSettings settings;
    CURLM* multi = nullptr;
    std::unordered_set<HttpTransfer*> transfers;
    std::unordered_map<std::string, Host> hosts;
    std::vector<HttpTransfer*> resumeQueue;
    // Awaiters put on the queue so far, and how many of them WaitForActivity has reported.
    std::uint64_t resumesScheduled = 0;
    std::uint64_t resumesReported = 0;
    // Set while Poll runs, which turns nested calls of Poll and WaitForActivity into no-ops.
    bool polling = false;
    // Points at a flag on the stack of a running Poll(), so that a coroutine resumed by it may
    // destroy the client without Poll() touching freed state afterwards.
    bool* pollAlive = nullptr;
};

HttpClient::HttpClient(HttpClientSettings settings) : _state(std::make_unique<State>()) {
    // The settings are checked before anything is acquired, so these throws leave nothing to
    // release.
    if (settings.connectTimeout.count() < 0 || settings.stallTimeout.count() < 0 || settings.totalTimeout.count() < 0)
        throw std::invalid_argument("HTTP timeouts cannot be negative");
    if (settings.maxConnectionsPerHost < 1) throw std::invalid_argument("HTTP connections per host must be at least 1");
    if (settings.maxRedirects < 0) throw std::invalid_argument("HTTP redirect limit cannot be negative");
    InitialiseCurlOnce();
    _state->settings = std::move(settings);
    _state->multi = curl_multi_init();
    if (!_state->multi) throw std::runtime_error("Cannot create an HTTP client");
    // The client queues per host itself, so curl's own limit is only a backstop; its connection
    // cache must hold every host's connections for them to be reused.
    curl_multi_setopt(_state->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(_state->settings.maxConnectionsPerHost));
    // With 6 connections per host the cache holds 64, with 20 it holds 80.
    curl_multi_setopt(_state->multi, CURLMOPT_MAXCONNECTS,
                      static_cast<long>(std::max(64, 4 * _state->settings.maxConnectionsPerHost)));
}

HttpClient::~HttpClient() {
    // Running handles have to leave the multi handle before it is cleaned up.
    for (HttpTransfer* transfer : _state->transfers) {
        if (transfer->Easy() && transfer->CurrentPhase() == HttpTransfer::Phase::Running)
            curl_multi_remove_handle(_state->multi, transfer->Easy());
        transfer->Detach();
    }
    curl_multi_cleanup(_state->multi);
    if (_state->pollAlive) *_state->pollAlive = false;
}

HttpRequest HttpClient::Get(const std::string& url) { return Make("GET", url); }

HttpRequest HttpClient::PostForm(const std::string& url, const FormFields& fields) {
    return Post(url, EncodeForm(fields), "application/x-www-form-urlencoded");
}

HttpRequest HttpClient::Post(const std::string& url, std::string body, const std::string& contentType) {
    HttpRequest request = Make("POST", url);
    request.SetHeader("Content-Type", contentType);
    request.Transfer().SetBody(std::move(body));
    return request;
}

// A URL that is not http or https throws here, before the transfer is registered. Nothing is sent
// until Submit.
HttpRequest HttpClient::Make(const std::string& method, const std::string& url) {
    auto transfer = std::make_unique<HttpTransfer>(*this, method, url, HostKeyOf(url));
    _state->transfers.insert(transfer.get());
    return HttpRequest(std::move(transfer));
}

void HttpClient::Poll() {
    State& state = *_state;
    if (state.polling) return;
    state.polling = true;
    bool alive = true;
    state.pollAlive = &alive;

    int running = 0;
    curl_multi_perform(state.multi, &running);
    CollectFinished();

    // Resumed code may send, abort or release requests, which edits the queue: take one at a time.
    while (alive && !state.resumeQueue.empty()) {
        HttpTransfer* transfer = state.resumeQueue.front();
        state.resumeQueue.erase(state.resumeQueue.begin());
        transfer->ResumeAwaiter();
    }
    if (alive) {
        // Every awaiter scheduled so far has resumed: none is left for a wait to report.
        state.resumesReported = state.resumesScheduled;
        state.pollAlive = nullptr;
        state.polling = false;
    }
}

int HttpClient::CollectFinished() {
    State& state = *_state;
    int finished = 0;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(state.multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        HttpTransfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        curl_multi_remove_handle(state.multi, easy);
        transfer->Finish(code, state.settings.writer);
        --state.hosts[transfer->HostKey()].running;
        AdmitWaiting(transfer->HostKey());
        // A download whose file is still being made durable is not done yet: its awaiter is
        // scheduled when the commit hands its outcome back, never before.
        if (transfer->CurrentPhase() == HttpTransfer::Phase::Done) ScheduleResume(*transfer);
        ++finished;
    }
    return finished;
}

bool HttpClient::WaitForActivity(std::chrono::nanoseconds timeout) {
    if (!HasRunningTransfers()) return ReportResumes();
    return WaitForActivity(timeout, {});
}

bool HttpClient::WaitForActivity(std::chrono::nanoseconds timeout, std::span<const int> wakeFds) {
    State& state = *_state;
    if (state.polling) return false;
    // Awaiters the caller has not heard of end the wait; those it has heard of wait for the next
    // Poll() without cutting every later wait short, which would spin until that frame.
    if (ReportResumes()) return true;
    // A transfer that ended inside the frame (a refused connection, in the Send() that started
    // it) leaves nothing on its sockets to wake the wait: it is collected first.
    if (HasRunningTransfers()) {
        int running = 0;
        curl_multi_perform(state.multi, &running);
        CollectFinished();
        if (ReportResumes()) return true;
    }
    // curl waits in whole milliseconds: it waits the whole ones, and what is left below a
    // millisecond (or the whole wait, with nothing running) is waited on the descriptors alone
    // to the nanosecond, so that the frame that follows starts on time rather than up to a
    // millisecond late. A transfer's bytes that come in that remainder are read by the next call.
    constexpr auto longest = std::chrono::seconds(1);
    timeout = std::min<std::chrono::nanoseconds>(timeout, longest);
    const auto wholeMs = std::chrono::floor<std::chrono::milliseconds>(timeout).count();
    if (HasRunningTransfers() && wholeMs > 0) {
        std::vector<curl_waitfd> extra;
        extra.reserve(wakeFds.size());
        for (int fd : wakeFds)
            if (fd >= 0) extra.push_back({fd, CURL_WAIT_POLLIN, 0});
        curl_multi_poll(state.multi, extra.data(), static_cast<unsigned>(extra.size()), static_cast<int>(wholeMs),
                        nullptr);
    } else if (timeout.count() > 0) {
        WaitForDescriptors(wakeFds, timeout);
    }
    if (!HasRunningTransfers()) return false;
    int stillRunning = 0;
    curl_multi_perform(state.multi, &stillRunning);
    CollectFinished();
    return ReportResumes();
}

bool HttpClient::ReportResumes() {
    State& state = *_state;
    // Awaiters withdrawn from the queue before they resumed leave nothing to report.
    const bool fresh = !state.resumeQueue.empty() && state.resumesReported != state.resumesScheduled;
    state.resumesReported = state.resumesScheduled;
    return fresh;
}

bool HttpClient::HasRunningTransfers() const {
    return std::any_of(_state->hosts.begin(), _state->hosts.end(),
                       [](const auto& host) { return host.second.running > 0; });
}

// Transfers get the writer that is set when they are collected, so a change also reaches those
// under way.
void HttpClient::SetWriter(DiskWriter* writer) { _state->settings.writer = writer; }

const HttpClientSettings& HttpClient::Settings() const { return _state->settings; }

std::size_t HttpClient::PendingCount() const {
    return std::count_if(_state->transfers.begin(), _state->transfers.end(), [](const HttpTransfer* transfer) {
        return transfer->CurrentPhase() == HttpTransfer::Phase::Queued ||
               transfer->CurrentPhase() == HttpTransfer::Phase::Running ||
               transfer->CurrentPhase() == HttpTransfer::Phase::Committing;
    });
}

void HttpClient::Submit(HttpTransfer& transfer) {
    // Set before AdmitWaiting, which may start the transfer right away. Even with a slot free it
    // goes through the queue, behind those already waiting.
    transfer.SetPhase(HttpTransfer::Phase::Queued);
    _state->hosts[transfer.HostKey()].waiting.push_back(&transfer);
    AdmitWaiting(transfer.HostKey());
    // The request goes out now rather than at the next frame's Poll: its connection and first
    // bytes overlap the rest of this frame. Finished transfers are still completed only by
    // Poll() or WaitForActivity(), never inside Send().
    if (transfer.CurrentPhase() == HttpTransfer::Phase::Running) {
        int running = 0;
        curl_multi_perform(_state->multi, &running);
    }
}

void HttpClient::AdmitWaiting(const std::string& hostKey) {
    auto found = _state->hosts.find(hostKey);
    if (found == _state->hosts.end()) return;
    State::Host& host = found->second;
    // With a limit of 6, 5 running and 3 waiting, one starts and two stay. A failed start takes no
    // slot, so the loop goes on to the next.
    while (host.running < _state->settings.maxConnectionsPerHost && !host.waiting.empty()) {
        HttpTransfer* transfer = host.waiting.front();
        host.waiting.pop_front();
        CURL* easy = transfer->Start(_state->settings);
        if (easy && curl_multi_add_handle(_state->multi, easy) == CURLM_OK) {
            ++host.running;
        } else {
            if (easy) transfer->End(HttpResult::ConnectionError, "Cannot start the transfer of " + transfer->Url());
            // A transfer that could not start is resumed like a finished one, so its awaiter
            // learns of the failure.
            ScheduleResume(*transfer);
        }
    }
    // Idle hosts are dropped to keep the map small. This ends the reference above, so it has to
    // come last.
    if (host.running == 0 && host.waiting.empty()) _state->hosts.erase(found);
}

void HttpClient::Withdraw(HttpTransfer& transfer) {
    State& state = *_state;
    auto& queue = state.resumeQueue;
    // Done before the host lookup, because a finished transfer may still await its resume when its
    // host's entry is already gone.
    queue.erase(std::remove(queue.begin(), queue.end(), &transfer), queue.end());
    auto found = state.hosts.find(transfer.HostKey());
    if (found == state.hosts.end()) return;
    if (transfer.CurrentPhase() == HttpTransfer::Phase::Running) {
        curl_multi_remove_handle(state.multi, transfer.Easy());
        // Done before the next Start, so the freed slot is really free.
        transfer.End(HttpResult::ConnectionError, "Request aborted");
        --found->second.running;
    } else if (transfer.CurrentPhase() == HttpTransfer::Phase::Queued) {
        auto& waiting = found->second.waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), &transfer), waiting.end());
    }
    // An aborted transfer may have freed a slot for the next in line.
    AdmitWaiting(transfer.HostKey());
}

void HttpClient::Forget(HttpTransfer& transfer) {
    // Comes first because it still needs the transfer's phase, handle and host key.
    Withdraw(transfer);
    _state->transfers.erase(&transfer);
}

void HttpClient::ScheduleResume(HttpTransfer& transfer) {
    _state->resumeQueue.push_back(&transfer);
    ++_state->resumesScheduled;
}

}  // namespace engine::net
