/*
 * Ends the process on a broken expectation with a FINDING message, and offers two byte checks that
 * hold for empty text.
 */
#include "fuzz/Finding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

void Finding(std::string_view what) {
    // A string_view need not end in NUL, so its length bounds the print.
    std::fprintf(stderr, "FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void Finding(std::string_view what, std::string_view detail) {
    Finding(std::string(what) + ": " + std::string(detail));
}

bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace fuzz
