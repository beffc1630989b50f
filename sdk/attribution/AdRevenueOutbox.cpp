/*
 * Keeps ad revenue records as files named after their ids, so the folder itself is the list and no
 * index has to agree with it. Adding makes an id, turns it into a path and writes the JSON there;
 * Ids lists the names, Read loads one, and Remove or Reject takes it off the list. The public
 * calls that take an id go through PathOf, which checks it first.
 */
#include "sdk/attribution/AdRevenueOutbox.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "engine/platform/Paths.h"

namespace fs = std::filesystem;

namespace attribution {

namespace {
constexpr const char* kExtension = ".json";

// The dot test leaves out temporary files still being written, and the regular file test leaves
// out the "rejected" folder.
bool IsRecordFile(const fs::directory_entry& entry) {
    std::string name = entry.path().filename().string();
    return entry.is_regular_file() && !name.starts_with(".") && entry.path().extension() == kExtension;
}
}  // namespace

AdRevenueOutbox::AdRevenueOutbox(fs::path folder) : _folder(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(_folder, ec);
    if (ec || !fs::is_directory(_folder))
        throw std::runtime_error("cannot make the attribution outbox " + _folder.string() + ": " + ec.message());
    for (const auto& entry : fs::directory_iterator(_folder, ec)) {
        // WriteFileAtomically writes ".<name>.tmp-..." next to the record's place.
        std::string name = entry.path().filename().string();
        // Both marks are needed, so a finished record, whose name starts with a digit, is never
        // deleted here.
        if (entry.is_regular_file() && name.starts_with(".") && name.find(".tmp-") != std::string::npos)
            fs::remove(entry.path(), ec);
    }
}

std::string AdRevenueOutbox::NewId() {
    // Time first, so names sort oldest first; the random part keeps ids unique across restarts
    // and across records made within one clock tick.
    static std::atomic<unsigned> sequence{0};
    static std::mt19937_64 random{std::random_device{}()};
    auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    char id[64];
    // Zero padding to 20 digits makes text order equal time order: 1700000000000000000 becomes
    // 01700000000000000000. The sequence orders ids of one tick and wraps from ffff to 0000. The
    // id takes 20+1+4+1+16 = 42 characters, within the 64 of the buffer.
    std::snprintf(id, sizeof id, "%020lld-%04x-%016llx", static_cast<long long>(nanos), sequence.fetch_add(1) & 0xffffu,
                  static_cast<unsigned long long>(random()));
    return id;
}

fs::path AdRevenueOutbox::PathOf(const std::string& id) const {
    // Only the characters NewId produces are let through. Without a slash or a dot, an id cannot
    // name a file outside the folder.
    if (id.empty() || id.find_first_not_of("0123456789abcdef-") != std::string::npos)
        throw std::invalid_argument("not an outbox record id: \"" + id + "\"");
    return _folder / (id + kExtension);
}

std::string AdRevenueOutbox::Add(AdRevenue record) {
    record.id = NewId();
    engine::WriteFileAtomically(PathOf(record.id).string(), record.ToJson());
    return record.id;
}

engine::DiskWrite AdRevenueOutbox::Add(AdRevenue record, engine::DiskWriter& writer, std::string& id) {
    record.id = NewId();
    id = record.id;
    // Path and text are built here and owned by the job, so the write uses neither the outbox nor
    // the record.
    return writer.Run(
        [path = PathOf(record.id).string(), text = record.ToJson()] { engine::WriteFileAtomically(path, text); });
}

std::vector<std::string> AdRevenueOutbox::Ids() const {
    std::vector<std::string> ids;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, not an exception.
    for (const auto& entry : fs::directory_iterator(_folder, ec))
        if (IsRecordFile(entry)) ids.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting the names puts the oldest first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

AdRevenue AdRevenueOutbox::Read(const std::string& id) const {
    AdRevenue record = AdRevenue::FromJson(engine::ReadWholeFile(PathOf(id).string()));
    // Callers remove by file name while the collector counts by the id inside, so the two must
    // match.
    if (record.id != id) throw std::invalid_argument("outbox record " + id + " holds the id " + record.id);
    return record;
}

void AdRevenueOutbox::Remove(const std::string& id) {
    std::error_code ec;
    // A file already gone is not an error here, whereas Reject throws for one.
    fs::remove(PathOf(id), ec);
    if (ec) throw std::runtime_error("cannot remove outbox record " + id + ": " + ec.message());
}

void AdRevenueOutbox::Reject(const std::string& id) {
    std::error_code ec;
    fs::create_directories(_folder / "rejected", ec);
    fs::rename(PathOf(id), _folder / "rejected" / (id + kExtension), ec);
    if (ec) throw std::runtime_error("cannot set aside outbox record " + id + ": " + ec.message());
}

}  // namespace attribution
