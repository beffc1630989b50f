#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "engine/net/FileBodySink.h"
#include "engine/net/HttpClientSettings.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResult.h"

namespace engine {
class Engine;
struct TaskChain;
}  // namespace engine

namespace engine::net {

class HttpClient;

// The state of one request behind its HttpRequest handle, at a fixed address for the client's
// bookkeeping and for awaiters. Internal to engine/net; only its .cpp files include curl.
class HttpTransfer {
public:
    // Committing: the transfer is over and its file is being made durable off the main thread.
    enum class Phase { Created, Queued, Running, Committing, Done };

    HttpTransfer(HttpClient& client, std::string method, std::string url, std::string hostKey);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The HttpRequest side.
    void SetHeader(std::string_view name, std::string_view value);
    void SetBody(std::string body);
    void SaveBodyTo(std::filesystem::path destination);
    void SetLimits(RequestLimits limits);
    void Send();
    void Abort();
    // An awaiter inside one of the engine's coroutine chains (`chain` non-null) is resumed
    // through the scheduler, so a chain stopped meanwhile stays stopped.
    void SetAwaiter(std::coroutine_handle<> awaiter, TaskChain* chain = nullptr);

    // The HttpClient side. Start makes the transfer and returns its easy handle, or ends the
    // transfer with an error and returns null. Finish takes curl's verdict once the handle has
    // left the multi handle; End finishes without one.
    CURL* Start(const HttpClientSettings& settings);
    void Finish(CURLcode code, DiskWriter* writer = nullptr);
    void End(HttpResult result, std::string error);
    void Detach();
    // Resumes the awaiter, if any (once).
    void ResumeAwaiter();
    void SetPhase(Phase phase) { _phase = phase; }

    Phase CurrentPhase() const { return _phase; }
    CURL* Easy() const { return _easy; }
    const std::string& HostKey() const { return _hostKey; }
    const std::string& Url() const { return _url; }
    HttpResult Result() const { return _result; }
    int StatusCode() const { return _statusCode; }
    const std::string& Error() const { return _error; }
    bool BodyTooLarge() const { return _bodyTooLarge; }
    const HttpHeaders& ResponseHeaders() const { return _responseHeaders; }
    std::vector<std::uint8_t>& Body() { return _body; }
    std::uint64_t BytesReceived() const { return _bytesReceived; }
    std::optional<std::uint64_t> ContentLength() const { return _contentLength; }

private:
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
    std::size_t ReceiveBody(const char* data, std::size_t size);
    // At the first body byte: where the body goes and how much of it may come.
    void RouteBody();
    void ReceiveHeaderLine(std::string_view line);
    void ReadTransferInfo();
    std::string StatusText() const;
    void ReleaseEasy();

    HttpClient* _client;
    std::string _method;
    std::string _url;
    std::string _hostKey;
    HttpHeaders _requestHeaders;
    std::string _requestBody;
    std::unique_ptr<FileBodySink> _fileSink;
    RequestLimits _limits;
    // The cap in force once the body began (0: none).
    std::uint64_t _bodyCap = 0;
    bool _bodyTooLarge = false;
    // An error page went past what is kept of it, and the transfer was ended there.
    bool _errorPageCut = false;
    // Read by a commit finishing off the main thread: whether this transfer still exists.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    Phase _phase = Phase::Created;
    CURL* _easy = nullptr;
    curl_slist* _headerList = nullptr;
    char _curlError[CURL_ERROR_SIZE] = {};
    std::string _bodyError;
    bool _bodyRouted = false;
    bool _bodyToFile = false;
    std::chrono::milliseconds _stallTimeout{0};
    std::chrono::steady_clock::time_point _lastActivity;
    curl_off_t _lastProgress = -1;
    bool _stalled = false;

    HttpResult _result = HttpResult::InProgress;
    int _statusCode = 0;
    std::string _statusLine;
    std::string _error;
    HttpHeaders _responseHeaders;
    std::vector<std::uint8_t> _body;
    std::uint64_t _bytesReceived = 0;
    std::optional<std::uint64_t> _contentLength;
    std::coroutine_handle<> _awaiter;
    Engine* _awaiterEngine = nullptr;
    std::uint64_t _awaiterChain = 0;
};

}  // namespace engine::net
