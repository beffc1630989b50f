#pragma once

#include "tools/storage_emulator/FaultTable.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tools::storage_emulator {

// The storage service on loopback: its token and download endpoints over a folder, the
// attribution collector, fault injection and the control API. Requests run on a pool of
// server threads; Run() blocks the calling thread until Stop() is called from any thread.
class StorageEmulator {
public:
    struct Settings {
        std::filesystem::path root;
        std::string appKey;
        std::string appSecret;
        std::string refreshToken;
        std::chrono::seconds tokenLifetime{14400};
        std::optional<std::filesystem::path> collectorLog;
        std::vector<FaultRule> faults;
    };

    explicit StorageEmulator(Settings settings);
    ~StorageEmulator();
    StorageEmulator(const StorageEmulator&) = delete;
    StorageEmulator& operator=(const StorageEmulator&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and returns the port bound.
    // Throws std::runtime_error when the port cannot be bound.
    int Bind(int port);
    void Run();
    void Stop();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace tools::storage_emulator
