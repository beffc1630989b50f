#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/HttpResult.h"
#include "engine/net/RequestLimits.h"
#include "engine/net/SendAwaitable.h"

namespace engine::net {

class HttpTransfer;

// One HTTP request, made by an HttpClient and owned by whoever made it. Build it, Send() it, test
// IsDone() once per frame (or co_await the Send()), test Result(), read the body, then Release()
// it (the destructor does the same). Main thread only. On a released or moved-from request every
// member but IsValid() and Release() throws std::runtime_error.
class HttpRequest {
public:
    HttpRequest();
    ~HttpRequest();
    HttpRequest(HttpRequest&& other) noexcept;
    HttpRequest& operator=(HttpRequest&& other) noexcept;

    // Before Send(). Replaces an earlier value of the same name (names compare case-insensitively).
    // Throws std::invalid_argument for a name that is not an HTTP token or a value holding CR, LF
    // or NUL.
    void SetHeader(std::string_view name, std::string_view value);

    // Before Send(): stream the body to this file instead of memory. The body goes to a temporary
    // file in the same folder and is renamed into place only once a 2xx answer has arrived whole
    // and is on disk; any other outcome removes it and leaves the destination untouched. An answer
    // with another status is kept in memory instead (up to 1 MiB) and is not written; with a file
    // destination a final status outside 2xx is a ProtocolError. Local file errors are
    // ConnectionErrors with the system's message.
    void SaveBodyTo(std::filesystem::path destination);

    // Before Send(): this request's caps on body size, redirects and time (RequestLimits).
    // Whatever the limits, the body of an answer with a status outside 2xx is kept up to 1 MiB
    // and the transfer ends there, as a ProtocolError of that status.
    void SetLimits(RequestLimits limits);

    // Starts the transfer (or queues it behind others to the same host). Once per request;
    // throws std::runtime_error when sent before or when its client is gone.
    SendAwaitable Send();

    // Stops the transfer at once: the request is done with ConnectionError "Request aborted".
    // Does nothing to a request that is already done.
    void Abort();

    // Stops the transfer if needed and frees the request. Safe at any time, also twice.
    void Release();

    bool IsValid() const { return _transfer != nullptr; }
    bool IsDone() const;
    HttpResult Result() const;
    // 0 until a status line has arrived.
    int StatusCode() const;
    // Empty on success; otherwise e.g. "Cannot connect to destination host", "Request timeout",
    // "HTTP/1.1 404 Not Found", or the transport's own message.
    const std::string& Error() const;
    const std::string& Url() const;
    // Whether the request ended because its body went past its cap (RequestLimits).
    bool BodyTooLarge() const;

    // Headers of the final answer in arrival order. Lookup ignores case and joins repeated
    // headers with ", ".
    const HttpHeaders& ResponseHeaders() const;
    std::optional<std::string> ResponseHeader(std::string_view name) const;

    // Bytes a body kept in memory has room for past its end, when its length was announced:
    // TakeBody's vector then holds at least this much capacity beyond its size.
    static constexpr std::size_t kBodySlack = 64;

    // The body received so far (all of it once done). Empty when streamed to a file.
    std::span<const std::uint8_t> Body() const;
    std::string Text() const;
    std::vector<std::uint8_t> TakeBody();

    // Download progress: body bytes received, and the announced length once headers are in.
    std::uint64_t BytesReceived() const;
    std::optional<std::uint64_t> ContentLength() const;
    // 0..1; 0 while the length is unknown, 1 once done successfully.
    float DownloadProgress() const;

private:
    friend class HttpClient;
    explicit HttpRequest(std::unique_ptr<HttpTransfer> transfer);
    HttpTransfer& Transfer() const;

    std::unique_ptr<HttpTransfer> _transfer;
};

}  // namespace engine::net
