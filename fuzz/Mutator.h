#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

// Deterministic byte-level mutations of seed inputs, in the manner of libFuzzer's mutator but
// without coverage feedback: the same seed number and seeds give the same inputs on every run,
// so a failure in the short run can be produced again by its index.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed);

    // Tokens that the insert and overwrite mutations use, such as JSON punctuation or chunk names.
    void AddDictionary(const std::vector<std::string>& tokens);

    // One of the seeds (or an empty input when there is none) with one to five mutations stacked
    // on it. The result is cut to maxLength bytes unless the chosen seed was already longer.
    std::string Mutate(const std::vector<std::string>& seeds, std::size_t maxLength);

    // A libFuzzer dictionary: one `"token"` per line, optionally after `name=`, with \\, \" and
    // \xNN escapes; blank lines and lines starting with # are skipped. Throws std::runtime_error
    // when the file cannot be read or a line is malformed.
    static std::vector<std::string> ReadDictionary(const std::filesystem::path& file);

private:
    std::size_t Below(std::size_t bound);
    bool OneIn(std::size_t chance) { return Below(chance) == 0; }
    void MutateOnce(std::string& input, const std::vector<std::string>& seeds);
    void InsertRepeated(std::string& input);
    void SetInterestingValue(std::string& input);
    void CopyPart(std::string& input);
    void CrossOver(std::string& input, const std::vector<std::string>& seeds);
    void ChangeAsciiInteger(std::string& input);

    std::mt19937_64 _random;
    std::vector<std::string> _dictionary;
};

}  // namespace fuzz
