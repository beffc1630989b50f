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

void FrameStats::Add(const FrameRecord& r) {
    double frameMs = r.workMs + r.presentMs;
    _frameMs.push_back(frameMs);
    std::fprintf(_file,
                 "{\"frame\":%llu,\"start_ms\":%s,\"work_ms\":%s,\"present_ms\":%s,\"picture_uploads\":%u,"
                 "\"pictures_created\":%u,\"pictures_alive\":%lld,\"drawn\":%s%s}\n",
                 static_cast<unsigned long long>(r.index), Ms(r.startMs).c_str(), Ms(r.workMs).c_str(),
                 Ms(r.presentMs).c_str(), r.pictureUploads, r.pictureCreations, static_cast<long long>(r.picturesAlive),
                 r.drawn ? "true" : "false",
                 r.scriptLine > 0 ? (",\"script_line\":" + std::to_string(r.scriptLine)).c_str() : "");
}

std::string FrameStats::Finish() {
    if (_file && std::fflush(_file) != 0)
        throw std::runtime_error("--frame-stats: cannot write " + _path + ": " + std::strerror(errno));
    _finished = true;
    return Summary(_frameMs, PeakRssKiB());
}

std::string FrameStats::Summary(std::vector<double> frameMs, std::uint64_t peakRssKiB) {
    std::sort(frameMs.begin(), frameMs.end());
    auto at = [&](double q) {
        if (frameMs.empty()) return 0.0;
        // Nearest rank: the smallest value with at least q of the frames at or below it.
        auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(frameMs.size())));
        return frameMs[std::clamp<size_t>(rank, 1, frameMs.size()) - 1];
    };
    auto over = std::count_if(frameMs.begin(), frameMs.end(), [](double ms) { return ms > LongFrameMs; });
    std::ostringstream line;
    line << "frame-stats: frames " << frameMs.size() << ", median " << Ms(at(0.5)) << " ms, p99 " << Ms(at(0.99))
         << " ms, max " << Ms(frameMs.empty() ? 0.0 : frameMs.back()) << " ms, over 25 ms " << over << ", peak RSS "
         << Ms(static_cast<double>(peakRssKiB) / 1024.0) << " MiB";
    return line.str();
}

}  // namespace engine
