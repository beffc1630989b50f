#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools::testing {

// A program run by a test: its stdout is read through a pipe, its stderr goes to a file.
// It dies with the test process (PR_SET_PDEATHSIG) and is terminated when this is destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of stdout, or none at end of output or when the watchdog runs out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds watchdog);
    // Everything left on stdout until the program closes it.
    std::string ReadAll(std::chrono::milliseconds watchdog);
    // The exit status (128 + signal when killed), or none when the watchdog runs out.
    std::optional<int> Wait(std::chrono::milliseconds watchdog);
    void Terminate();
    int Pid() const { return _pid; }

private:
    int _pid = -1;
    int _stdout = -1;
    std::string _buffer;
    std::optional<int> _status;
};

}  // namespace tools::testing
