/*
 * Takes JSON records, checks their shape and accepts each id once. The ids live in a set that is
 * filled from the log when the object is built and grows with every accepted record. One mutex
 * covers the set, the log append and both counters, so concurrent submissions of the same id
 * cannot both be accepted.
 */
#include "tools/storage_emulator/Collector.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tools::storage_emulator {

namespace {

// The type test is passed as a pointer to a json member function, so one helper serves strings and
// numbers.
void Require(const nlohmann::json& record, const char* member, bool (nlohmann::json::*is)() const noexcept,
             const char* what) {
    auto found = record.find(member);
    if (found == record.end() || !((*found).*is)())
        throw std::invalid_argument(std::string("record needs \"") + member + "\" as " + what);
}

void AppendLine(const std::filesystem::path& file, const std::string& line) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open collector log " + file.string() + ": " + std::strerror(errno));
    // One write of the whole line: appends never interleave, and a reader sees whole lines.
    ssize_t written = ::write(fd, line.data(), line.size());
    // Saved before close, which may overwrite errno.
    int writeError = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot append to collector log " + file.string() + ": " + std::strerror(writeError));
}

}  // namespace

Collector::Collector(std::optional<std::filesystem::path> logFile) : _logFile(std::move(logFile)) {
    if (!_logFile) return;
    std::ifstream in(*_logFile);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a malformed line gives a discarded value, which is not an object,
        // so it is skipped. The counters stay at zero: they cover this run only.
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("id") && record["id"].is_string())
            _ids.insert(record["id"].get<std::string>());
    }
}

Collector::Outcome Collector::Submit(const nlohmann::json& record) {
    if (!record.is_object()) throw std::invalid_argument("record must be a JSON object");
    Require(record, "id", &nlohmann::json::is_string, "a string");
    Require(record, "source", &nlohmann::json::is_string, "a string");
    Require(record, "revenue", &nlohmann::json::is_number, "a number");
    Require(record, "currency", &nlohmann::json::is_string, "a string");
    std::string id = record["id"].get<std::string>();
    if (id.empty()) throw std::invalid_argument("record needs a non-empty \"id\"");

    std::lock_guard lock(_mutex);
    if (_ids.count(id) != 0) {
        ++_duplicates;
        return Outcome::Duplicate;
    }
    // The append comes before the insert. If it throws, the id stays unknown and a retry is not
    // taken for a duplicate.
    if (_logFile) AppendLine(*_logFile, record.dump() + "\n");
    _ids.insert(id);
    ++_accepted;
    return Outcome::Accepted;
}

std::uint64_t Collector::AcceptedCount() const {
    std::lock_guard lock(_mutex);
    return _accepted;
}

std::uint64_t Collector::DuplicateCount() const {
    std::lock_guard lock(_mutex);
    return _duplicates;
}

}  // namespace tools::storage_emulator
