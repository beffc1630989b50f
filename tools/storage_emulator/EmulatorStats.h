#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tools::storage_emulator {

// Request counts per path (storage path for downloads, endpoint path otherwise) and the
// number of download requests in progress, from their arrival until their body is sent.
class EmulatorStats {
public:
    // Held for as long as one download request is in progress.
    class DownloadSlot {
    public:
        explicit DownloadSlot(EmulatorStats& stats);
        ~DownloadSlot();
        DownloadSlot(const DownloadSlot&) = delete;
        DownloadSlot& operator=(const DownloadSlot&) = delete;

    private:
        EmulatorStats& _stats;
    };

    void Count(const std::string& path);
    std::shared_ptr<DownloadSlot> BeginDownload();
    // Counts and the maximum start again; downloads in progress stay counted as current.
    void Reset();
    nlohmann::json ToJson() const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::uint64_t> _requests;
    int _currentDownloads = 0;
    int _maxDownloads = 0;
};

}  // namespace tools::storage_emulator
