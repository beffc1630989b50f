/*
 * Forwards each call on a request to the HttpTransfer it owns, which holds the state and does the
 * work. Access goes through Transfer(), so a released, moved-from or default-constructed request
 * throws there instead of dereferencing null. Header lookup, text copies and the progress fraction
 * are worked out here from what the transfer has gathered so far.
 */
#include "engine/net/HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/net/HttpTransfer.h"

namespace engine::net {

HttpRequest::HttpRequest() = default;
// Defaulted here because the header only forward-declares HttpTransfer, and unique_ptr needs the
// complete type to delete it.
HttpRequest::~HttpRequest() = default;
HttpRequest::HttpRequest(HttpRequest&& other) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept = default;

HttpRequest::HttpRequest(std::unique_ptr<HttpTransfer> transfer) : _transfer(std::move(transfer)) {}

HttpTransfer& HttpRequest::Transfer() const {
    if (!_transfer) throw std::runtime_error("HttpRequest was released");
    return *_transfer;
}

void HttpRequest::SetHeader(std::string_view name, std::string_view value) { Transfer().SetHeader(name, value); }

void HttpRequest::SaveBodyTo(std::filesystem::path destination) { Transfer().SaveBodyTo(std::move(destination)); }

void HttpRequest::SetLimits(RequestLimits limits) { Transfer().SetLimits(std::move(limits)); }

SendAwaitable HttpRequest::Send() {
    HttpTransfer& transfer = Transfer();
    // Throws if the request was sent before or its client is gone, so no awaitable is made then.
    transfer.Send();
    return SendAwaitable(transfer);
}

void HttpRequest::Abort() { Transfer().Abort(); }

void HttpRequest::Release() { _transfer.reset(); }

bool HttpRequest::IsDone() const { return Transfer().CurrentPhase() == HttpTransfer::Phase::Done; }

HttpResult HttpRequest::Result() const { return Transfer().Result(); }

int HttpRequest::StatusCode() const { return Transfer().StatusCode(); }

const std::string& HttpRequest::Error() const { return Transfer().Error(); }

const std::string& HttpRequest::Url() const { return Transfer().Url(); }

bool HttpRequest::BodyTooLarge() const { return Transfer().BodyTooLarge(); }

const HttpHeaders& HttpRequest::ResponseHeaders() const { return Transfer().ResponseHeaders(); }

std::optional<std::string> HttpRequest::ResponseHeader(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& [headerName, value] : Transfer().ResponseHeaders()) {
        // The four-iterator form also compares lengths, so a mere prefix does not match. Taking
        // unsigned char keeps tolower defined for bytes above 127.
        bool same = std::equal(headerName.begin(), headerName.end(), name.begin(), name.end(),
                               [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
        if (!same) continue;
        // Tests for presence, not emptiness: a first value of "" followed by "b" gives ", b".
        if (joined)
            *joined += ", " + value;
        else
            joined = value;
    }
    return joined;
}

std::span<const std::uint8_t> HttpRequest::Body() const { return Transfer().Body(); }

std::string HttpRequest::Text() const {
    const auto& body = Transfer().Body();
    return std::string(body.begin(), body.end());
}

// Leaves an empty body behind, so a second call returns nothing, while BytesReceived() keeps its
// count.
std::vector<std::uint8_t> HttpRequest::TakeBody() { return std::exchange(Transfer().Body(), {}); }

std::uint64_t HttpRequest::BytesReceived() const { return Transfer().BytesReceived(); }

std::optional<std::uint64_t> HttpRequest::ContentLength() const { return Transfer().ContentLength(); }

float HttpRequest::DownloadProgress() const {
    const HttpTransfer& transfer = Transfer();
    // Checked first so that a success without a known length, or with length 0, still reads 1.
    if (transfer.CurrentPhase() == HttpTransfer::Phase::Done && transfer.Result() == HttpResult::Success) return 1.0f;
    std::optional<std::uint64_t> length = transfer.ContentLength();
    if (!length || *length == 0) return 0.0f;
    // 50 of 200 bytes gives 0.25; a count past the announced length stays at 1.
    return std::min(1.0f,
                    static_cast<float>(static_cast<double>(transfer.BytesReceived()) / static_cast<double>(*length)));
}

}  // namespace engine::net
