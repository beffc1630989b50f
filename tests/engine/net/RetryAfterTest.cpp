/*
 * Checks how ParseRetryAfter turns the text of a Retry-After header into a wait in seconds. The
 * current time is passed in as the fixed kNow, so the date forms have exact answers that don't
 * depend on the machine's clock. One table covers plain seconds, dates and text that gives no
 * value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/net/RetryAfter.h"

using engine::net::ParseRetryAfter;

namespace {

// Sun, 06 Nov 1994 08:49:37 GMT
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));

}  // namespace

TEST(RetryAfterTest, SecondsAndTheThreeDateFormsAreReadCappedAtFiveMinutes) {
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    // The cap does not rescue every large value: 86400 becomes 300, but 4294967296, one more than
    // 32 bits hold, gives nothing. Dates count from kNow, so 08:50:37 is 60 seconds away.
    const Case cases[] = {
        {"5", 5},
        {" 20 ", 20},
        {"0", 0},
        {"000", 0},
        {"300", 300},
        {"301", 300},
        {"86400", 300},
        {"Sun, 06 Nov 1994 08:50:37 GMT", 60},   // IMF-fixdate
        {"Sunday, 06-Nov-94 08:49:47 GMT", 10},  // RFC 850
        {"Sun Nov  6 08:49:57 1994", 20},        // asctime
        {"Sun, 06 Nov 1994 08:49:00 GMT", 0},    // in the past
        {"Mon, 07 Nov 1994 08:49:37 GMT", 300},  // a day ahead
        // The backoff alone for anything else.
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"5s", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"4294967296", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 2094 08:49:37 GMT", std::nullopt},  // huge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseRetryAfter(c.value, kNow), c.seconds);
    }
}
