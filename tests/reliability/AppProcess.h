#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modshelf::reliability {

// A program the reliability trials start and may kill at any moment: stdout and stderr go to
// one file, the environment is this process's plus `extraEnv`, and it dies with the test
// (PR_SET_PDEATHSIG). Destroying a running one kills it.
class AppProcess {
public:
    AppProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
               const std::filesystem::path& workingDir, const std::filesystem::path& outputFile);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t Pid() const { return _pid; }
    // Whether it has ended (reaps it when it has).
    bool Ended();
    void Kill();
    // The exit code, or 128 + signal when a signal ended it; none when the watchdog runs out.
    std::optional<int> Wait(std::chrono::milliseconds watchdog);
    // A "VmHWM"-style line of /proc/<pid>/status in kB, or none once it has ended.
    std::optional<long> StatusKilobytes(const std::string& field) const;

private:
    pid_t _pid = -1;
    std::optional<int> _status;
};

}  // namespace modshelf::reliability
