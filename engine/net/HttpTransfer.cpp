#include "engine/net/HttpTransfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "engine/core/DiskWriter.h"
#include "engine/core/Engine.h"
#include "engine/core/Task.h"
#include "engine/net/HttpClient.h"

namespace engine::net {

namespace {

// An error page (or any answer to a download bound for a file that is not its body) is kept
// for reading up to this much.
constexpr std::size_t maxErrorBodyInMemory = 1 << 20;

bool IsTokenChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Returns a view into the caller's text. Line ends are cut only at the back, where header lines
// carry them: " text/html\r\n" becomes "text/html".
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// HTTP/2 status lines carry no reason phrase; the error text reads the same either way.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // Null tells StatusText() to leave the status line as it came.
        default:
            return nullptr;
    }
}

// The tighter of two limits where zero means none.
std::chrono::milliseconds Tighter(std::chrono::milliseconds a, std::chrono::milliseconds b) {
    if (a.count() == 0) return b;
    if (b.count() == 0) return a;
    return std::min(a, b);
}

}  // namespace

HttpTransfer::HttpTransfer(HttpClient& client, std::string method, std::string url, std::string hostKey)
    : _client(&client), _method(std::move(method)), _url(std::move(url)), _hostKey(std::move(hostKey)) {}

// Clearing the shared flag first tells a commit callback still to come that this object is gone.
// The client then drops its record of the transfer before the easy handle is freed.
HttpTransfer::~HttpTransfer() {
    *_alive = false;
    if (_client) _client->Forget(*this);
    ReleaseEasy();
}

void HttpTransfer::SetHeader(std::string_view name, std::string_view value) {
    if (_phase != Phase::Created)
        throw std::runtime_error("Cannot set header " + std::string(name) + " on a request already sent: " + _url);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsTokenChar(c); }))
        throw std::invalid_argument("Invalid HTTP header name: \"" + std::string(name) + "\"");
    // The explicit length 3 keeps the NUL in the search set, since a plain literal would end
    // before it. A CR or LF would break the header line in two, and a NUL would cut it short when
    // Start() passes it on as a C string.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw std::invalid_argument("HTTP header " + std::string(name) + " has a CR, LF or NUL in its value");
    for (auto& [existing, existingValue] : _requestHeaders) {
        if (EqualsIgnoringCase(existing, name)) {
            // The first spelling of the name and its place in the list are kept; only the value
            // changes.
            existingValue = value;
            return;
        }
    }
    _requestHeaders.emplace_back(name, value);
}

void HttpTransfer::SetBody(std::string body) { _requestBody = std::move(body); }

void HttpTransfer::SaveBodyTo(std::filesystem::path destination) {
    if (_phase != Phase::Created)
        throw std::runtime_error("Cannot change the body destination of a request already sent: " + _url);
    _fileSink = std::make_unique<FileBodySink>(std::move(destination));
}

void HttpTransfer::SetLimits(RequestLimits limits) {
    if (_phase != Phase::Created)
        throw std::runtime_error("Cannot change the limits of a request already sent: " + _url);
    if (limits.stallTimeout.count() < 0 || limits.totalTimeout.count() < 0 ||
        (limits.maxRedirects && *limits.maxRedirects < 0))
        throw std::invalid_argument("Request limits cannot be negative: " + _url);
    _limits = std::move(limits);
}

void HttpTransfer::Send() {
    // Both checks come before Submit(), so a refused send leaves the transfer as it was.
    if (!_client) throw std::runtime_error("Cannot send " + _url + ": its HTTP client was destroyed");
    if (_phase != Phase::Created) throw std::runtime_error("Request was already sent or aborted: " + _url);
    _client->Submit(*this);
}

// Also works on a request never sent: it becomes Done, and a later Send() throws. The client
// withdraws the transfer before End() frees the easy handle, and the awaiter is scheduled last,
// when the outcome can be read.
void HttpTransfer::Abort() {
    if (_phase == Phase::Done) return;
    if (_client) _client->Withdraw(*this);
    End(HttpResult::ConnectionError, "Request aborted");
    if (_client) _client->ScheduleResume(*this);
}

// Holds a single awaiter. Without a chain the engine stays null, and ResumeAwaiter() resumes the
// handle directly instead of through a scheduler.
void HttpTransfer::SetAwaiter(std::coroutine_handle<> awaiter, TaskChain* chain) {
    if (_awaiter) throw std::runtime_error("Another coroutine already awaits " + _url);
    _awaiter = awaiter;
    _awaiterEngine = chain ? chain->engine : nullptr;
    _awaiterChain = chain ? chain->id : 0;
}

void HttpTransfer::ResumeAwaiter() {
    // Taken out before resuming, so the handle cannot be resumed twice, and the coroutine may
    // await or release things without finding a stale handle here.
    std::coroutine_handle<> awaiter = std::exchange(_awaiter, {});
    if (!awaiter) return;
    if (_awaiterEngine)
        _awaiterEngine->GetScheduler().ResumeNow(_awaiterChain, awaiter);
    else
        awaiter.resume();
}

CURL* HttpTransfer::Start(const HttpClientSettings& settings) {
    try {
        if (_fileSink) _fileSink->Open();
    } catch (const std::exception& error) {
        End(HttpResult::ConnectionError, error.what());
        return nullptr;
    }
    _easy = curl_easy_init();
    for (const auto& [name, value] : _requestHeaders) {
        // curl drops a header given as "Name:"; "Name;" is its spelling for an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        _headerList = curl_slist_append(_headerList, line.c_str());
    }
    if (_method == "POST") _headerList = curl_slist_append(_headerList, "Expect:");
    if (!_easy || (!_requestHeaders.empty() && !_headerList)) {
        End(HttpResult::ConnectionError, "Cannot create a transfer for " + _url);
        return nullptr;
    }

    curl_easy_setopt(_easy, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _curlError);
    curl_easy_setopt(_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request made over https never goes on over plain http, whoever redirects it.
    const bool secure = EqualsIgnoringCase(std::string_view(_url).substr(0, 8), "https://");
    curl_easy_setopt(_easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    const int redirects = _limits.maxRedirects.value_or(settings.maxRedirects);
    curl_easy_setopt(_easy, CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
    curl_easy_setopt(_easy, CURLOPT_MAXREDIRS, static_cast<long>(redirects));
    // The Authorization header stays with the host (and port) it was meant for.
    curl_easy_setopt(_easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(_easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(Tighter(settings.totalTimeout, _limits.totalTimeout).count()));
    // curl's own low-speed check averages over several seconds, so a stall of N seconds would
    // only be noticed some seconds later; the progress callback sees every frame instead.
    _stallTimeout = Tighter(settings.stallTimeout, _limits.stallTimeout);
    _lastActivity = std::chrono::steady_clock::now();
    curl_easy_setopt(_easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(_easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(_easy, CURLOPT_XFERINFODATA, this);
    if (!settings.caFile.empty()) curl_easy_setopt(_easy, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(_easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(_easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(_easy, CURLOPT_BUFFERSIZE, 64L * 1024L);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    if (_headerList) curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headerList);
    if (_method == "POST") {
        curl_easy_setopt(_easy, CURLOPT_POST, 1L);
        curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, _requestBody.data());
        curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_requestBody.size()));
    } else {
        curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
    }
    _phase = Phase::Running;
    return _easy;
}

void HttpTransfer::Finish(CURLcode code, DiskWriter* writer) {
    ReadTransferInfo();
    HttpResult result = HttpResult::Success;
    std::string error;
    if (code == CURLE_WRITE_ERROR && _errorPageCut) {
        result = HttpResult::ProtocolError;
        error = StatusText();
    } else if (code != CURLE_OK) {
        result = HttpResult::ConnectionError;
        if (!_bodyError.empty())
            error = _bodyError;
        else if (code == CURLE_COULDNT_CONNECT)
            error = "Cannot connect to destination host";
        else if (code == CURLE_COULDNT_RESOLVE_HOST)
            error = "Cannot resolve destination host";
        else if (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_ABORTED_BY_CALLBACK && _stalled))
            error = "Request timeout";
        else
            error = _curlError[0] != '\0' ? _curlError : curl_easy_strerror(code);
    } else if (_statusCode >= 400 || (_fileSink && (_statusCode < 200 || _statusCode >= 300)) ||
               (_statusCode >= 300 && _statusCode != 304)) {
        // A redirect that was not followed (none allowed, or no place given) is no answer.
        result = HttpResult::ProtocolError;
        error = StatusText();
    } else if (_fileSink && writer) {
        // The file is flushed and renamed into place off the main thread; the transfer is done,
        // and its awaiter resumed, in the frame that hands the outcome back.
        auto sink = std::shared_ptr<FileBodySink>(std::move(_fileSink));
        ReleaseEasy();
        _phase = Phase::Committing;
        writer->Run([sink] { sink->Commit(); }).OnDone([this, alive = _alive](const DiskWriteResult& committed) {
            // Aborted or released meanwhile: that outcome stands.
            if (!*alive || _phase != Phase::Committing) return;
            End(committed.ok ? HttpResult::Success : HttpResult::ConnectionError,
                committed.ok ? std::string() : committed.error);
            if (_client) _client->ScheduleResume(*this);
        });
        return;
    } else if (_fileSink) {
        try {
            _fileSink->Commit();
        } catch (const std::exception& commitError) {
            result = HttpResult::ConnectionError;
            error = commitError.what();
        }
    }
    End(result, std::move(error));
}

// Leaves the awaiter alone; Abort() and the commit callback schedule it after this returns. A sink
// still held here is discarded, while one handed to the writer is no longer in _fileSink.
void HttpTransfer::End(HttpResult result, std::string error) {
    _result = result;
    _error = std::move(error);
    _phase = Phase::Done;
    if (_fileSink) _fileSink->Discard();
    ReleaseEasy();
}

// Ends an unfinished transfer and cuts its ties to the client. The awaiter is dropped without
// being resumed, and the null _client makes the destructor skip Forget().
void HttpTransfer::Detach() {
    if (_phase != Phase::Done) End(HttpResult::ConnectionError, "HTTP client was destroyed");
    _awaiter = {};
    _awaiterEngine = nullptr;
    _client = nullptr;
}

std::size_t HttpTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->ReceiveBody(data, size * count);
}

std::size_t HttpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    try {
        static_cast<HttpTransfer*>(self)->ReceiveHeaderLine(std::string_view(data, size * count));
    } catch (...) {
        // Reporting fewer bytes than were given makes curl fail the transfer, so the exception
        // never unwinds through curl's C code.
        return 0;
    }
    return size * count;
}

int HttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<HttpTransfer*>(self);
    auto now = std::chrono::steady_clock::now();
    // Header bytes count as activity too: they arrive through the header callback, which touches
    // _lastActivity itself.
    if (downloaded + uploaded != transfer._lastProgress) {
        transfer._lastProgress = downloaded + uploaded;
        transfer._lastActivity = now;
    }
    // With a limit of 30 s and the last byte at 10 s, a call at 40 s still passes and the next
    // later one aborts. The nonzero return makes curl end with CURLE_ABORTED_BY_CALLBACK.
    if (transfer._stallTimeout.count() > 0 && now - transfer._lastActivity > transfer._stallTimeout) {
        transfer._stalled = true;
        return 1;
    }
    return 0;
}

void HttpTransfer::RouteBody() {
    _bodyRouted = true;
    ReadTransferInfo();
    const bool success = _statusCode >= 200 && _statusCode < 300;
    _bodyToFile = _fileSink && success;
    if (success) {
        _bodyCap = _limits.maxBodyBytes;
        if (_limits.capFromHeaders) {
            if (std::optional<std::uint64_t> announced = _limits.capFromHeaders(_responseHeaders))
                _bodyCap = _bodyCap == 0 ? *announced : std::min(_bodyCap, *announced);
        }
    }
    // A body kept in memory takes its announced length at once rather than growing into it
    // by copies (within reason: the length is the server's word), and a few bytes more, so
    // that a reader that reads a little past the end (a parser working in wide words) takes
    // the body as it is rather than a copy.
    constexpr std::uint64_t reserveAtMost = 256u << 20;
    if (!_fileSink && _contentLength && *_contentLength <= reserveAtMost &&
        (_bodyCap == 0 || *_contentLength <= _bodyCap))
        _body.reserve(static_cast<std::size_t>(*_contentLength) + HttpRequest::kBodySlack);
}

std::size_t HttpTransfer::ReceiveBody(const char* data, std::size_t size) {
    // No exception may cross back into curl.
    try {
        if (!_bodyRouted) RouteBody();
    } catch (...) {
        _bodyError = "Cannot take the response body of " + _url;
        return CURL_WRITEFUNC_ERROR;
    }
    _bytesReceived += size;
    // A length announced past the request's own cap fails at once; one that disagrees with a
    // cap from the headers fails only once the bytes go past it (an answer that breaks off
    // short of its length is cut, not too large).
    const bool announcedTooLong = _limits.maxBodyBytes > 0 && _contentLength && *_contentLength > _limits.maxBodyBytes;
    if (_bodyCap > 0 && (_bytesReceived > _bodyCap || announcedTooLong)) {
        // Nothing past the cap is kept: an endless answer costs no more than the cap.
        _bodyTooLarge = true;
        _bodyError = "The answer is larger than " + std::to_string(_bodyCap) + " bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        if (_bodyToFile) {
            _fileSink->Write(data, size);
        } else {
            // An error page is kept for reading, never without bound, whoever sends it.
            const bool errorPage = _fileSink || _statusCode < 200 || _statusCode >= 300;
            std::size_t room = errorPage ? maxErrorBodyInMemory - std::min(maxErrorBodyInMemory, _body.size()) : size;
            _body.insert(_body.end(), data, data + std::min(size, room));
            // The rest of a long error page is not waited for: its status says all.
            if (errorPage && size > room) {
                _errorPageCut = true;
                return CURL_WRITEFUNC_ERROR;
            }
        }
    } catch (const std::exception& error) {
        _bodyError = error.what();
        return CURL_WRITEFUNC_ERROR;
    } catch (...) {
        _bodyError = "Cannot store the response body of " + _url;
        return CURL_WRITEFUNC_ERROR;
    }
    return size;
}

void HttpTransfer::ReceiveHeaderLine(std::string_view line) {
    _lastActivity = std::chrono::steady_clock::now();
    if (line.starts_with("HTTP/")) {
        // A new answer begins: after a redirect or an interim 1xx, only the last one counts.
        _statusLine = Trim(line);
        _responseHeaders.clear();
        _contentLength.reset();
        return;
    }
    std::string_view content = Trim(line);
    // The blank line ends the headers, so the length becomes available before any body byte
    // arrives.
    if (content.empty()) {
        ReadTransferInfo();
        return;
    }
    // A line starting with a blank continues the previous header's value and is joined to it with
    // one space. The line cannot be empty here, because its trimmed content is not.
    if ((line.front() == ' ' || line.front() == '\t') && !_responseHeaders.empty()) {
        _responseHeaders.back().second += ' ';
        _responseHeaders.back().second += content;
        return;
    }
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return;
    _responseHeaders.emplace_back(std::string(Trim(content.substr(0, colon))),
                                  std::string(Trim(content.substr(colon + 1))));
}

void HttpTransfer::ReadTransferInfo() {
    // Without a handle the values read earlier stay. curl gives -1 for an unknown length, which
    // likewise leaves _contentLength untouched.
    if (!_easy) return;
    long status = 0;
    if (curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) _statusCode = static_cast<int>(status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        _contentLength = static_cast<std::uint64_t>(length);
}

std::string HttpTransfer::StatusText() const {
    std::string text = _statusLine.empty() ? "HTTP " + std::to_string(_statusCode) : _statusLine;
    // "HTTP/2 404" has two parts; add the usual phrase so every version reads alike.
    if (std::count(text.begin(), text.end(), ' ') < 2) {
        // "HTTP/2 404" has one space and becomes "HTTP/2 404 Not Found"; "HTTP/1.1 404 Not Found"
        // has three and stays as it is.
        if (const char* phrase = ReasonPhrase(_statusCode)) text = text + " " + phrase;
    }
    return text;
}

// Can be called repeatedly, as both pointers are nulled. The handle goes first because it still
// refers to the header list.
void HttpTransfer::ReleaseEasy() {
    if (_easy) {
        curl_easy_cleanup(_easy);
        _easy = nullptr;
    }
    if (_headerList) {
        curl_slist_free_all(_headerList);
        _headerList = nullptr;
    }
}

}  // namespace engine::net
