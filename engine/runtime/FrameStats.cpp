#include "engine/runtime/FrameStats.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace engine {

namespace {

// The process's start in CLOCK_MONOTONIC nanoseconds, from /proc (its start time in clock ticks
// since boot); the moment this library was loaded where /proc cannot tell.
std::int64_t ProcessStartNanos() {
    static const std::int64_t start = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t fallback = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name may hold spaces and parentheses; fields are counted after the last ')'.
        auto close = text.rfind(')');
        long ticks = sysconf(_SC_CLK_TCK);
        if (close == std::string::npos || ticks <= 0) return fallback;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // Field 22 of the file is the start time; fields 3.. follow the name.
        for (int i = 3; i < 22 && fields >> field;) ++i;
        unsigned long long startTicks = 0;
        if (!(fields >> startTicks)) return fallback;
        // Boot time and CLOCK_MONOTONIC agree on Linux except for suspended time, which a
        // process that just started has not seen.
        timespec boot{};
        clock_gettime(CLOCK_BOOTTIME, &boot);
        std::int64_t sinceBoot = static_cast<std::int64_t>(boot.tv_sec) * 1'000'000'000 + boot.tv_nsec;
        std::int64_t startSinceBoot = static_cast<std::int64_t>(startTicks) * (1'000'000'000 / ticks);
        std::int64_t start = fallback - (sinceBoot - startSinceBoot);
        return start <= fallback ? start : fallback;
    }();
    return start;
}

// Fixes the process start as early as the library's static initialisation.
[[maybe_unused]] const std::int64_t kProcessStart = ProcessStartNanos();

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

double FrameStats::SinceProcessStartMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t nanos = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return static_cast<double>(nanos - ProcessStartNanos()) / 1e6;
}

double FrameStats::ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::uint64_t FrameStats::PeakRssKiB() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss);
}

FrameStats::FrameStats(const std::string& path) : _path(path) {
    _file = std::fopen(path.c_str(), "w");
    if (!_file) throw std::runtime_error("--frame-stats: cannot write " + path + ": " + std::strerror(errno));
    // Lines gather in memory and reach the file in large writes, so a frame seldom waits on it.
    std::setvbuf(_file, nullptr, _IOFBF, 1 << 16);
}

FrameStats::~FrameStats() {
    if (_file) std::fclose(_file);
}

void FrameStats::FrameStarting() {
    if (!_hasPending) return;
    _hasPending = false;
    _pending.waitCpuMs = std::max(0.0, ThreadCpuMs() - _pendingEndCpuMs);
    _pending.cpuMs += _pending.waitCpuMs;
    Write(_pending);
}

void FrameStats::Add(const FrameRecord& record) {
    // A frame added with none started between is written as it stands.
    if (_hasPending) Write(_pending);
    _pending = record;
    _hasPending = true;
    _pendingEndCpuMs = ThreadCpuMs();
}

void FrameStats::Write(const FrameRecord& r) {
    _frameMs.push_back(r.workMs + r.presentMs);
    _cpuMs.push_back(r.cpuMs);
    std::fprintf(_file,
                 "{\"frame\":%llu,\"start_ms\":%s,\"work_ms\":%s,\"present_ms\":%s,\"cpu_ms\":%s,"
                 "\"wait_cpu_ms\":%s,\"picture_uploads\":%u,\"pictures_created\":%u,\"pictures_alive\":%lld,"
                 "\"drawn\":%s%s}\n",
                 static_cast<unsigned long long>(r.index), Ms(r.startMs).c_str(), Ms(r.workMs).c_str(),
                 Ms(r.presentMs).c_str(), Ms(r.cpuMs).c_str(), Ms(r.waitCpuMs).c_str(), r.pictureUploads,
                 r.pictureCreations, static_cast<long long>(r.picturesAlive), r.drawn ? "true" : "false",
                 r.scriptLine > 0 ? (",\"script_line\":" + std::to_string(r.scriptLine)).c_str() : "");
}

std::string FrameStats::Finish() {
    // The last frame has no next one: its CPU time is its step's.
    if (_hasPending && !_finished) {
        _hasPending = false;
        Write(_pending);
    }
    if (_file && std::fflush(_file) != 0)
        throw std::runtime_error("--frame-stats: cannot write " + _path + ": " + std::strerror(errno));
    _finished = true;
    return Summary(_frameMs, _cpuMs, PeakRssKiB());
}

std::string FrameStats::Summary(std::vector<double> frameMs, std::vector<double> cpuMs, std::uint64_t peakRssKiB) {
    // Median, p99, max and the count over `limit`, in the summary's words.
    auto describe = [](std::vector<double> values, double limit) {
        std::sort(values.begin(), values.end());
        auto at = [&](double q) {
            if (values.empty()) return 0.0;
            // Nearest rank: the smallest value with at least q of the frames at or below it.
            auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
            return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
        };
        auto over = std::count_if(values.begin(), values.end(), [limit](double ms) { return ms > limit; });
        std::ostringstream text;
        text << "median " << Ms(at(0.5)) << " ms, p99 " << Ms(at(0.99)) << " ms, max "
             << Ms(values.empty() ? 0.0 : values.back()) << " ms, over " << limit << " ms " << over;
        return text.str();
    };
    std::ostringstream line;
    line << "frame-stats: frames " << frameMs.size() << ", " << describe(frameMs, LongFrameMs)
         << "; main-thread CPU " << describe(cpuMs, BusyFrameCpuMs) << "; peak RSS "
         << Ms(static_cast<double>(peakRssKiB) / 1024.0) << " MiB";
    return line.str();
}

}  // namespace engine
