/*
 * Builds test inputs by copying a random seed and editing its bytes in place. Mutate chooses the
 * seed and the number of rounds, and MutateOnce picks one edit for each round. The random choices
 * all draw from the one generator _random, so adding, removing or reordering a draw shifts the
 * results of the draws after it for the same seed number. An edit that finds nothing to work on,
 * such as an empty input or dictionary, leaves the string alone and its round is still spent.
 */
#include "fuzz/Mutator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace fuzz {

namespace {

// Values at the edges of the 8, 16, 32 and 64-bit ranges. SetInterestingValue writes them as raw
// bytes, ChangeAsciiInteger as decimal text.
constexpr std::array<std::uint64_t, 16> InterestingValues = {
    0,      1,      2,      16,      0x7F,       0x80,       0xFF,       0x100,
    0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF,
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Mutator::Mutator(std::uint64_t seed) : _random(seed) {}

// An empty token would make an insertion do nothing, so it is dropped. Repeated calls add to the
// list, and a duplicate token is picked more often.
void Mutator::AddDictionary(const std::vector<std::string>& tokens) {
    for (const auto& token : tokens) {
        if (!token.empty()) _dictionary.push_back(token);
    }
}

// Plain modulo rather than std::uniform_int_distribution, whose results differ between
// standard libraries; the slight bias does not matter here.
std::size_t Mutator::Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(_random() % bound); }

std::string Mutator::Mutate(const std::vector<std::string>& seeds, std::size_t maxLength) {
    std::string input = seeds.empty() ? std::string() : seeds[Below(seeds.size())];
    // Taken from the seed before any edit: with maxLength 100 and a 150-byte seed the result may
    // reach 150 bytes. Single rounds may overshoot the limit, because the cut comes once, after
    // the last of them.
    const std::size_t limit = std::max(maxLength, input.size());
    // Half the inputs differ from their seed in one place, so that deep paths stay reachable.
    const std::size_t rounds = OneIn(2) ? 1 : 2 + Below(4);
    for (std::size_t i = 0; i < rounds; ++i) MutateOnce(input, seeds);
    if (input.size() > limit) input.resize(limit);
    return input;
}

void Mutator::MutateOnce(std::string& input, const std::vector<std::string>& seeds) {
    const std::size_t size = input.size();
    switch (Below(14)) {
        case 0:  // erase a few bytes
            if (size > 0) {
                std::size_t at = Below(size);
                // The count stays inside the input: with 3 bytes from the position to the end it
                // is 1 to 3, with 50 it is 1 to 16.
                input.erase(at, 1 + Below(std::min<std::size_t>(size - at, 16)));
            }
            break;
        case 1:  // insert random bytes
            input.insert(Below(size + 1), 1 + Below(4), static_cast<char>(Below(256)));
            break;
        case 2:
            InsertRepeated(input);
            break;
        case 3:  // flip a bit
            if (size > 0) input[Below(size)] ^= static_cast<char>(1u << Below(8));
            break;
        case 4:  // replace a byte
            if (size > 0) input[Below(size)] = static_cast<char>(Below(256));
            break;
        case 5:
            SetInterestingValue(input);
            break;
        case 6:  // nudge a byte up or down
            if (size > 0) {
                std::size_t at = Below(size);
                int delta = static_cast<int>(Below(35)) + 1;
                // The sum is an int and the cast brings it back to one byte, so 250 plus 10 gives
                // 4.
                input[at] = static_cast<char>(static_cast<unsigned char>(input[at]) + (OneIn(2) ? delta : -delta));
            }
            break;
        case 7:
            CopyPart(input);
            break;
        case 8:  // insert a dictionary token, or write one over what is there
            if (!_dictionary.empty()) {
                const std::string& token = _dictionary[Below(_dictionary.size())];
                std::size_t at = Below(size + 1);
                // A token that would run past the end is inserted even when overwriting was drawn.
                if (OneIn(2) || at + token.size() > size)
                    input.insert(at, token);
                else
                    input.replace(at, token.size(), token);
            }
            break;
        case 9:  // replace a whole token-sized part with a dictionary token at a token boundary
            if (!_dictionary.empty()) {
                const std::string& token = _dictionary[Below(_dictionary.size())];
                std::size_t at = Below(size + 1);
                // Counts the letters and digits from the random position onwards, which may be
                // inside a word: in "true," position 2 replaces "ue". On punctuation or at the end
                // the length stays 0 and the token is inserted.
                std::size_t length = 0;
                while (at + length < size && std::isalnum(static_cast<unsigned char>(input[at + length]))) ++length;
                input.replace(at, length, token);
            }
            break;
        case 10:
            CrossOver(input, seeds);
            break;
        case 11:
            ChangeAsciiInteger(input);
            break;
        case 12:  // truncate
            if (size > 0) input.resize(Below(size));
            break;
        case 13:  // shuffle a few bytes
            if (size > 1) {
                std::size_t at = Below(size - 1);
                // The position is at most size - 2, so two bytes are there to swap. With 5 bytes
                // from the position to the end the length is 2 to 5, and it never exceeds 8.
                std::size_t length = 2 + Below(std::min<std::size_t>(size - at - 1, 7));
                for (std::size_t i = length - 1; i > 0; --i) std::swap(input[at + i], input[at + Below(i + 1)]);
            }
            break;
    }
}

// Deep nesting and long runs are where recursive readers and size arithmetic break.
void Mutator::InsertRepeated(std::string& input) {
    std::string unit;
    if (!input.empty() && OneIn(2)) {
        std::size_t at = Below(input.size());
        unit = input.substr(at, 1 + Below(std::min<std::size_t>(input.size() - at, 4)));
    } else if (!_dictionary.empty() && OneIn(2)) {
        unit = _dictionary[Below(_dictionary.size())];
    } else {
        static constexpr std::string_view Openers = "[{\"0 \\";
        unit = std::string(1, Openers[Below(Openers.size())]);
    }
    // Three runs in four have 1 to 16 copies, the rest up to 2000. No length limit applies here;
    // Mutate cuts the result.
    const std::size_t count = OneIn(4) ? 1 + Below(2000) : 1 + Below(16);
    std::string run;
    run.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) run += unit;
    input.insert(Below(input.size() + 1), run);
}

void Mutator::SetInterestingValue(std::string& input) {
    const std::size_t width = std::size_t{1} << Below(4);  // 1, 2, 4 or 8 bytes
    if (input.size() < width) return;
    std::uint64_t value = InterestingValues[Below(InterestingValues.size())];
    if (OneIn(2)) value = ~value + 1;  // the negative
    const std::size_t at = Below(input.size() - width + 1);
    const bool bigEndian = OneIn(2);
    for (std::size_t i = 0; i < width; ++i) {
        // Picks which byte of the value goes to position i. For 0x100 in 4 bytes, little-endian
        // gives 00 01 00 00 and big-endian 00 00 01 00. A width too small for the value keeps its
        // low bytes only, so 0x100 in one byte is 0.
        std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        input[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

void Mutator::CopyPart(std::string& input) {
    if (input.empty()) return;
    std::size_t from = Below(input.size());
    std::string part = input.substr(from, 1 + Below(std::min<std::size_t>(input.size() - from, 64)));
    std::size_t to = Below(input.size() + 1);
    // An overwrite keeps the size, so a part that does not fit is inserted: 4 bytes at position 7
    // of 10 would end at 11.
    if (OneIn(2) || to + part.size() > input.size())
        input.insert(to, part);
    else
        input.replace(to, part.size(), part);
}

// Joins a front part of the input to a tail of a seed, possibly the one it came from. "abcd" cut
// at 2 and "wxyz" from 3 give "abz". Either part may be empty or whole.
void Mutator::CrossOver(std::string& input, const std::vector<std::string>& seeds) {
    if (seeds.empty()) return;
    const std::string& other = seeds[Below(seeds.size())];
    input = input.substr(0, Below(input.size() + 1)) + other.substr(Below(other.size() + 1));
}

void Mutator::ChangeAsciiInteger(std::string& input) {
    std::vector<std::size_t> digits;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Records only the first digit of each run, so "a12b345" gives 1 and 4, and a long number
        // is as likely to be chosen as a short one.
        if (input[i] >= '0' && input[i] <= '9' && (i == 0 || input[i - 1] < '0' || input[i - 1] > '9'))
            digits.push_back(i);
    }
    if (digits.empty()) return;
    std::size_t start = digits[Below(digits.size())];
    std::size_t end = start;
    while (end < input.size() && input[end] >= '0' && input[end] <= '9') ++end;
    std::string replacement;
    switch (Below(4)) {
        case 0:
            replacement = std::to_string(InterestingValues[Below(InterestingValues.size())]);
            break;
        case 1:
            // A minus sign already before the digits is not part of the run, so "-12" can become
            // "--7".
            replacement = "-" + std::to_string(Below(100000));
            break;
        case 2:
            replacement = std::string(1 + Below(400), '9');
            break;
        default:
            // The exponents lie outside the range of a double: a nonzero number with e999
            // overflows, and one with .5e-999 underflows to zero.
            replacement = std::to_string(Below(1000)) + (OneIn(2) ? "e999" : ".5e-999");
            break;
    }
    input.replace(start, end - start, replacement);
}

std::vector<std::string> Mutator::ReadDictionary(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read dictionary " + file.string());
    std::vector<std::string> tokens;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&] {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": malformed dictionary line");
        };
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // The token lies between the first and last quote of the line, so a name before it and
        // anything after it are ignored. With a single quote both searches find the same place,
        // which is malformed.
        std::size_t open = line.find('"');
        std::size_t close = line.rfind('"');
        if (open == std::string::npos || close == open) fail();
        std::string token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\') {
                token += line[i];
                continue;
            }
            // Steps onto the escaped character. Reaching the last quote means the backslash stood
            // right before it, as in "ab\", and the token has no proper end.
            if (++i >= close) fail();
            if (line[i] == 'x') {
                // Both digits must come before the closing quote, so \x4 at the end of a token
                // fails. \x41 gives 4 * 16 + 1 = 65, the letter A.
                int high = i + 2 < close ? HexDigit(line[i + 1]) : -1;
                int low = i + 2 < close ? HexDigit(line[i + 2]) : -1;
                if (high < 0 || low < 0) fail();
                token += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                token += line[i];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

}  // namespace fuzz
