#pragma once

#include "tests/tools/harness/ChildProcess.h"
#include "tests/tools/harness/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tools::testing {

// Test credentials, in the characters the official SDK can put into a URL unencoded.
inline constexpr const char* AppKey = "k3y0k3y1k3y2k3y";
inline constexpr const char* AppSecret = "s3cr3t0s3cr3t1x";
inline constexpr const char* RefreshToken = "r3fr3sh-T0k3n_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

// modshelf-storage started on port 0 with the test credentials; the port is read from
// its first stdout line.
class EmulatorProcess {
public:
    static std::filesystem::path Binary();

    EmulatorProcess(const std::filesystem::path& root, const std::filesystem::path& stderrFile,
                    const std::vector<std::string>& extraArgs = {});

    int Port() const { return _port; }
    int Pid() const { return _process->Pid(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string StderrText() const;
    // Stops it with SIGTERM and returns its exit status.
    int Stop();

private:
    std::filesystem::path _stderrFile;
    std::unique_ptr<ChildProcess> _process;
    int _port = 0;
};

}  // namespace tools::testing
