#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools::storage_emulator {

// The command line of modshelf-storage.
struct EmulatorOptions {
    std::filesystem::path root;
    int port = 0;
    std::string appKey;
    std::string appSecret;
    std::string refreshToken;
    int tokenTtlSeconds = 14400;
    std::vector<std::string> faults;
    std::optional<std::filesystem::path> collectorLog;
    bool help = false;

    // Throws std::invalid_argument with a message fit for the user.
    static EmulatorOptions Parse(int argc, const char* const* argv);
    static std::string HelpText();
};

}  // namespace tools::storage_emulator
