#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What one request may take, on top of its client's settings. Set before Send().
struct RequestLimits {
    // The most body bytes of a 2xx answer kept in memory or written to the file; 0: no cap.
    // Past it, or when the answer announces a longer body, the request ends with
    // ConnectionError "The answer is larger than N bytes" and BodyTooLarge() reads true.
    std::uint64_t maxBodyBytes = 0;
    // Called once, when the final answer's body begins: a cap the answer's own headers set (the
    // size a storage service announces for the file, say); none for no further cap. The smaller
    // of the two caps holds.
    std::function<std::optional<std::uint64_t>(const HttpHeaders&)> capFromHeaders;
    // Redirects this request follows; none: the client's maxRedirects. A request never follows
    // a redirect from https to http, and a redirect to another host or port carries no
    // Authorization header.
    std::optional<int> maxRedirects;
    // Tighter limits than the client's for this request (the tighter of the two holds); zero
    // leaves the client's.
    std::chrono::milliseconds stallTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
};

}  // namespace engine::net
