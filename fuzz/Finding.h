#pragma once

#include <string_view>

namespace fuzz {

// Reports a broken expectation on stderr and aborts, so that libFuzzer, or the replay driver,
// keeps the input that caused it.
[[noreturn]] void Finding(std::string_view what);
[[noreturn]] void Finding(std::string_view what, std::string_view detail);

inline void Require(bool condition, std::string_view what) {
    if (!condition) Finding(what);
}

// Every byte between space and '~': what can stand in an HTTP header value unchanged.
bool IsPrintableAscii(std::string_view text);

// No line break: a message that goes into the log as one line.
bool IsOneLine(std::string_view text);

}  // namespace fuzz
