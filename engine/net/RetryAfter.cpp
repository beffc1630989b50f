/*
 * Turns a Retry-After header value into a wait in seconds and weighs it against the caller's own
 * backoff. RetryDelay hands the header of a finished request to ParseRetryAfter, which takes an
 * all-digit value as a count of seconds and gives anything else to ParseHttpDate. That fills a
 * Fields from one of three fixed layouts, and EpochSeconds checks the ranges before it converts. A
 * refusal at any stage travels up as nullopt and ends in RetryDelay as the plain backoff. The
 * number conversions run only on short slices that passed AllDigits, so they do not throw.
 */
#include "engine/net/RetryAfter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>

#include "engine/net/HttpRequest.h"

namespace engine::net {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Beyond this (about 68 years) a value is no real request to wait but a broken one.
constexpr std::int64_t HugeRetryAfterSeconds = 0x7fffffff;

// Empty text counts as no number, and so does a sign or a decimal point: "-5" and "1.5" both fail
// here and go on to the date parser, which refuses them.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Zero-based and case-sensitive. The -1 for an unknown name is not checked by the callers;
// EpochSeconds refuses it.
int MonthOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < Months.size(); ++i)
        if (name == Months[i]) return static_cast<int>(i);
    return -1;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian), as in H. Hinnant's algorithm.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so a leap day falls at its end: January and February belong
    // to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and the last line comes to 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to round down. January
    // of year 0000 gets here as y = -1 and must land in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

struct Fields {
    int year = 0, month = -1, day = 0, hour = 0, minute = 0, second = 0;
};

// The month is checked before it indexes DaysIn. Second 60 is let through for leap seconds and
// counts as the first second of the next minute.
std::optional<std::int64_t> EpochSeconds(const Fields& f) {
    static constexpr int DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.month < 0 || f.month > 11 || f.day < 1) return std::nullopt;
    int days = DaysIn[f.month] + (f.month == 1 && LeapYear(f.year) ? 1 : 0);
    if (f.day > days || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    return DaysFromCivil(f.year, static_cast<unsigned>(f.month + 1), static_cast<unsigned>(f.day)) * 86400 +
           f.hour * 3600 + f.minute * 60 + f.second;
}

// "HH:MM:SS"
bool ReadTime(std::string_view text, Fields& f) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    if (!AllDigits(text.substr(0, 2)) || !AllDigits(text.substr(3, 2)) || !AllDigits(text.substr(6, 2))) return false;
    f.hour = std::stoi(std::string(text.substr(0, 2)));
    f.minute = std::stoi(std::string(text.substr(3, 2)));
    f.second = std::stoi(std::string(text.substr(6, 2)));
    return true;
}

// A comma selects the two layouts that put the weekday in front of it, and its absence selects
// asctime. The size is tested first in each condition, which keeps the fixed indexes in range. The
// weekday name itself is not checked.
std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    Fields f;
    size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
        std::string_view rest = Trim(text.substr(comma + 1));
        // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        if (rest.size() == 24 && rest[2] == ' ' && rest[6] == ' ' && rest[11] == ' ' && rest[20] == ' ' &&
            rest.substr(21) == "GMT" && AllDigits(rest.substr(0, 2)) && AllDigits(rest.substr(7, 4))) {
            f.day = std::stoi(std::string(rest.substr(0, 2)));
            f.month = MonthOf(rest.substr(3, 3));
            f.year = std::stoi(std::string(rest.substr(7, 4)));
            if (!ReadTime(rest.substr(12, 8), f)) return std::nullopt;
            return EpochSeconds(f);
        }
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
        if (rest.size() == 22 && rest[2] == '-' && rest[6] == '-' && rest[9] == ' ' && rest[18] == ' ' &&
            rest.substr(19) == "GMT" && AllDigits(rest.substr(0, 2)) && AllDigits(rest.substr(7, 2))) {
            f.day = std::stoi(std::string(rest.substr(0, 2)));
            f.month = MonthOf(rest.substr(3, 3));
            int yy = std::stoi(std::string(rest.substr(7, 2)));
            // Two-digit years split at 70: 94 becomes 1994, 69 becomes 2069.
            f.year = yy < 70 ? 2000 + yy : 1900 + yy;
            if (!ReadTime(rest.substr(10, 8), f)) return std::nullopt;
            return EpochSeconds(f);
        }
        return std::nullopt;
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (text.size() == 24 && text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[19] == ' ' &&
        AllDigits(text.substr(20, 4))) {
        f.month = MonthOf(text.substr(4, 3));
        // asctime pads a one-digit day with a space, so " 6" has to be trimmed before AllDigits
        // accepts it.
        std::string_view day = Trim(text.substr(8, 2));
        if (!AllDigits(day)) return std::nullopt;
        f.day = std::stoi(std::string(day));
        f.year = std::stoi(std::string(text.substr(20, 4)));
        if (!ReadTime(text.substr(11, 8), f)) return std::nullopt;
        return EpochSeconds(f);
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
    value = Trim(value);
    if (AllDigits(value)) {
        size_t first = value.find_first_not_of('0');
        if (first == std::string_view::npos) return 0.0;
        // Leading zeros do not count towards the length, so "0005" is 5. The limit itself has ten
        // digits; anything longer is over it and is refused before stoll could overflow.
        if (value.size() - first > 10) return std::nullopt;
        const std::int64_t seconds = std::stoll(std::string(value.substr(first)));
        if (seconds > HugeRetryAfterSeconds) return std::nullopt;
        return std::min(MaxRetryAfterSeconds, static_cast<double>(seconds));
    }
    std::optional<std::int64_t> at = ParseHttpDate(value);
    if (!at) return std::nullopt;
    // The fraction of the current second is dropped, so the wait may come out up to a second long
    // but not short: at 10.9 a date of 15 gives 5.
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (*at - nowSeconds > HugeRetryAfterSeconds) return std::nullopt;
    return std::clamp(static_cast<double>(*at - nowSeconds), 0.0, MaxRetryAfterSeconds);
}

double RetryDelay(const HttpRequest& request, double backoffSeconds, std::chrono::system_clock::time_point now) {
    if (!request.IsValid() || !request.IsDone()) return backoffSeconds;
    std::optional<std::string> header = request.ResponseHeader("Retry-After");
    if (!header) return backoffSeconds;
    std::optional<double> asked = ParseRetryAfter(*header, now);
    // The longer wait wins: a backoff of 2 with 5 asked gives 5, a backoff of 10 stays 10. Only
    // the asked wait is capped, so a backoff of 400 is returned unchanged.
    return asked ? std::max(backoffSeconds, *asked) : backoffSeconds;
}

}  // namespace engine::net
