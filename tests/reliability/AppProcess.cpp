/*
 * Forks a child, redirects its streams and execs the program, then follows it by polling waitpid.
 * Ended() is the one place that reaps the child and fills _status; Kill, Wait and the destructor
 * all go through it. Once _status is set, no call signals or inspects the pid again, since the
 * system may give it to another process.
 */
#include "tests/reliability/AppProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace modshelf::reliability {

AppProcess::AppProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
                       const std::filesystem::path& workingDir, const std::filesystem::path& outputFile) {
    if (argv.empty()) throw std::invalid_argument("AppProcess needs a program");
    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::vector<std::string> envStrings;
    // An inherited entry that extraEnv also names is left out, so the child sees one value per
    // name: "HOME=/x" yields the name "HOME".
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!extraEnv.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : extraEnv) envStrings.push_back(name + "=" + value);
    std::vector<char*> env;
    // These pointers look into envStrings, which must stay unchanged until execve.
    for (auto& entry : envStrings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    std::vector<char*> args;
    for (auto& arg : argStrings) args.push_back(arg.data());
    args.push_back(nullptr);

    // Appending lets several runs share one file; close-on-exec drops this descriptor while the
    // dup2 copies stay open.
    int outFd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (outFd < 0) throw std::runtime_error("cannot open " + outputFile.string());
    std::string dir = workingDir.string();
    pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid < 0) {
        ::close(outFd);
        throw std::runtime_error("fork failed");
    }
    if (_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would never trigger the death signal, so the
        // child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(outFd, STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(outFd);
}

AppProcess::~AppProcess() {
    if (!Ended()) {
        Kill();
        Wait(std::chrono::seconds(10));
    }
}

bool AppProcess::Ended() {
    if (_status) return true;
    int status = 0;
    pid_t got = ::waitpid(_pid, &status, WNOHANG);
    if (got != _pid) return false;
    // SIGKILL is 9, so a killed child reports 137.
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void AppProcess::Kill() {
    if (!Ended()) ::kill(_pid, SIGKILL);
}

std::optional<int> AppProcess::Wait(std::chrono::milliseconds watchdog) {
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (!Ended()) {
        // On timeout the child keeps running and can be waited for again.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return _status;
}

std::optional<long> AppProcess::StatusKilobytes(const std::string& field) const {
    if (_status) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(_pid) + "/status");
    std::string line;
    // For "VmHWM:  5120 kB", stol skips the blanks and stops at the unit, giving 5120.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return std::nullopt;
}

}  // namespace modshelf::reliability
