#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/DiskWriter.h"
#include "sdk/attribution/AdRevenue.h"

namespace attribution {

// The records not yet acknowledged by the collector, one file per record in a folder of the data
// folder, each written to a temporary file, flushed and renamed into place. So a record is
// either whole in the outbox or absent, whenever the process dies; it leaves only once the
// collector has acknowledged it. Needs no engine. One process at a time.
class AdRevenueOutbox {
public:
    // Creates the folder if needed and drops temporary files left by a process that died while
    // writing (their records were never accepted). Throws std::runtime_error when the folder
    // cannot be made.
    explicit AdRevenueOutbox(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return _folder; }

    // Gives the record a fresh unique id and stores it; once this returns, the record survives
    // any crash. Returns the id. Throws std::runtime_error when it cannot be written.
    std::string Add(AdRevenue record);
    // The same through `writer`, off the main thread: the record survives a crash once the
    // returned write has completed. `id` is its id at once.
    engine::DiskWrite Add(AdRevenue record, engine::DiskWriter& writer, std::string& id);

    // Ids of the stored records, oldest first.
    std::vector<std::string> Ids() const;
    std::size_t Count() const { return Ids().size(); }
    // Throws std::runtime_error when the file cannot be read, std::invalid_argument when it does
    // not hold a record.
    AdRevenue Read(const std::string& id) const;
    void Remove(const std::string& id);
    // Moves a record the collector refused for good out of the way, into "rejected/".
    void Reject(const std::string& id);

private:
    std::filesystem::path PathOf(const std::string& id) const;
    static std::string NewId();

    std::filesystem::path _folder;
};

}  // namespace attribution
