/*
 * Keeps request counts and the number of running downloads behind one mutex. A download is counted
 * by the lifetime of a shared slot object, so it ends when the last holder lets go. A slot refers
 * back to the stats, which must outlive it.
 */
#include "tools/storage_emulator/EmulatorStats.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tools::storage_emulator {

EmulatorStats::DownloadSlot::DownloadSlot(EmulatorStats& stats) : _stats(stats) {
    std::lock_guard lock(_stats._mutex);
    ++_stats._currentDownloads;
    _stats._maxDownloads = std::max(_stats._maxDownloads, _stats._currentDownloads);
}

EmulatorStats::DownloadSlot::~DownloadSlot() {
    std::lock_guard lock(_stats._mutex);
    --_stats._currentDownloads;
}

void EmulatorStats::Count(const std::string& path) {
    std::lock_guard lock(_mutex);
    ++_requests[path];
}

std::shared_ptr<EmulatorStats::DownloadSlot> EmulatorStats::BeginDownload() {
    return std::make_shared<DownloadSlot>(*this);
}

void EmulatorStats::Reset() {
    std::lock_guard lock(_mutex);
    _requests.clear();
    // The new peak starts from the running downloads: with 3 active it becomes 3, not 0.
    _maxDownloads = _currentDownloads;
}

nlohmann::json EmulatorStats::ToJson() const {
    std::lock_guard lock(_mutex);
    return {
        {"requests", _requests},
        {"downloads", {{"current", _currentDownloads}, {"max", _maxDownloads}}},
    };
}

}  // namespace tools::storage_emulator
