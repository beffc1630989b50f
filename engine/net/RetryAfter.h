#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace engine::net {

class HttpRequest;

// The longest wait a "Retry-After" answer may ask for; a longer one is cut to this.
inline constexpr double MaxRetryAfterSeconds = 300;

// The wait a "Retry-After" value asks for, in seconds from `now`: a whole number of seconds
// (RFC 9110: 1*DIGIT) or an HTTP date (IMF-fixdate, the obsolete RFC 850 form or asctime). A
// date in the past asks for 0. None for a value that is neither (a negative or fractional
// number, text, a date that does not exist) and for a huge one (more than 2^31 - 1 seconds
// away), which no service means; any other value that asks for more than MaxRetryAfterSeconds
// is cut to it.
std::optional<double> ParseRetryAfter(std::string_view value,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// How long to wait before asking again after `request` failed, when the caller's own backoff
// says `backoffSeconds`: the answer's "Retry-After" when it asks for longer (up to
// MaxRetryAfterSeconds), else the backoff. A request with no valid "Retry-After" gets the
// backoff alone.
double RetryDelay(const HttpRequest& request, double backoffSeconds,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace engine::net
