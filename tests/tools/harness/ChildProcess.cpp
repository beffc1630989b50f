/*
 * Starts a program by fork and exec and reads its output line by line against a deadline. Bytes
 * from the pipe collect in a buffer that ReadLine cuts at newlines and ReadAll empties at the end.
 * Wait stores the exit status once the child is reaped, and Terminate relies on it to leave a
 * finished process id alone.
 */
#include "tests/tools/harness/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace tools::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int errFd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errFd < 0) throw std::runtime_error("cannot open " + stderrFile.string());

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Taken before the fork: should the parent die before the child has asked for its death
    // signal, that signal would not come, and the child sees by the changed parent id that it must
    // exit.
    pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(errFd);
    // The parent's copy of the write end had to be closed above, or the pipe would not reach its
    // end when the child exits.
    _stdout = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    Terminate();
    if (_stdout >= 0) ::close(_stdout);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds watchdog) {
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (true) {
        if (auto newline = _buffer.find('\n'); newline != std::string::npos) {
            std::string line = _buffer.substr(0, newline);
            _buffer.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{_stdout, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t got = ::read(_stdout, chunk, sizeof chunk);
        // At end of output, a last line without a newline stays in the buffer, where ReadAll picks
        // it up.
        if (got <= 0) return std::nullopt;
        _buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// The watchdog starts anew for each line, so it bounds the wait for one line and not the whole
// read.
std::string ChildProcess::ReadAll(std::chrono::milliseconds watchdog) {
    std::string all;
    while (auto line = ReadLine(watchdog)) all += *line + "\n";
    all += _buffer;
    _buffer.clear();
    return all;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds watchdog) {
    // A child can be reaped once, so later calls answer from the stored status.
    if (_status) return _status;
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid) {
            // A child ended by SIGKILL, signal 9, gives 137.
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return _status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Polling the child's state; the watchdog bounds the total wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::Terminate() {
    if (_pid <= 0 || _status) return;
    ::kill(_pid, SIGTERM);
    // SIGTERM can be handled or ignored, SIGKILL cannot. The second Wait reaps the killed child,
    // which would otherwise stay as a zombie.
    if (!Wait(std::chrono::seconds(10))) {
        ::kill(_pid, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
}

}  // namespace tools::testing
