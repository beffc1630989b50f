#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace tools::storage_emulator {

// The attribution collector: takes ad-revenue records and keeps each id once, so that a
// client retrying after a lost acknowledgement is not counted twice. With a log file, every
// accepted record is appended to it as one JSON line, and the ids already in the file are
// known from the start.
class Collector {
public:
    enum class Outcome : std::uint8_t { Accepted, Duplicate };

    explicit Collector(std::optional<std::filesystem::path> logFile);

    // Throws std::invalid_argument naming the member when the record lacks the required shape.
    Outcome Submit(const nlohmann::json& record);
    std::uint64_t AcceptedCount() const;
    std::uint64_t DuplicateCount() const;

private:
    std::optional<std::filesystem::path> _logFile;
    mutable std::mutex _mutex;
    std::unordered_set<std::string> _ids;
    std::uint64_t _accepted = 0;
    std::uint64_t _duplicates = 0;
};

}  // namespace tools::storage_emulator
