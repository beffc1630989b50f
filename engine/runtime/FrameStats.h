#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine {

struct FrameCounters;

// One frame as the statistics see it. Times in milliseconds; start on the monotonic clock since
// the process started.
struct FrameRecord {
    std::uint64_t index = 0;
    double startMs = 0;
    double workMs = 0;     // update, layout and draw
    double presentMs = 0;  // swapping buffers
    // The main thread's CPU time (CLOCK_THREAD_CPUTIME_ID) from the frame's start to the next
    // frame's start: the frame's step and whatever the thread did while it waited for the next
    // one (moving transfers on, the wait's own loop), the latter also apart.
    double cpuMs = 0;
    double waitCpuMs = 0;
    std::uint32_t pictureUploads = 0;
    std::uint32_t pictureCreations = 0;
    std::int64_t picturesAlive = 0;
    bool drawn = false;
    // The line of the scripted user's command the frame served (its input, its wait), 0 for none.
    int scriptLine = 0;
};

// Writes one JSON line per frame to a file and sums the frames up at the end:
//   {"frame":1,"start_ms":412.3,"work_ms":3.1,"present_ms":0.4,"cpu_ms":3.3,"wait_cpu_ms":0.1,
//    "picture_uploads":2,"pictures_created":2,"pictures_alive":8,"drawn":true,"script_line":4}
// ("script_line" only in a frame that served a scripted user's command). A frame's line is
// written once the next frame starts (or at Finish), since its CPU time runs until then.
// The summary is one line: frames, median, p99 and max of a frame's time (work + present),
// frames over 25 ms, the same of the main thread's CPU time per frame with the frames over
// 8 ms of it, and the peak resident memory. Main thread only.
class FrameStats {
public:
    static constexpr double LongFrameMs = 25.0;
    // A frame at 120 frames a second lasts 8.3 ms: a main thread busier than this in one frame
    // drops it there.
    static constexpr double BusyFrameCpuMs = 8.0;

    // Opens (truncates) the file; throws std::runtime_error naming the path and the reason when
    // it cannot be written, so a wrong path is reported before the first frame.
    explicit FrameStats(const std::string& path);
    ~FrameStats();
    FrameStats(const FrameStats&) = delete;
    FrameStats& operator=(const FrameStats&) = delete;

    // As a frame starts, before its step: the frame before is complete and its line written.
    void FrameStarting();
    // The frame just stepped, its cpuMs the step's own; the rest comes at the next FrameStarting.
    void Add(const FrameRecord& record);
    // Writes the last frame, flushes the file and returns the summary line (without a newline).
    std::string Finish();

    const std::vector<double>& FrameTimes() const { return _frameMs; }
    const std::vector<double>& FrameCpuTimes() const { return _cpuMs; }

    static std::string Summary(std::vector<double> frameMs, std::vector<double> cpuMs, std::uint64_t peakRssKiB);
    // The process's peak resident memory so far, in KiB.
    static std::uint64_t PeakRssKiB();
    // Milliseconds on the monotonic clock since the process started.
    static double SinceProcessStartMs();
    // The calling thread's CPU time in milliseconds.
    static double ThreadCpuMs();

private:
    void Write(const FrameRecord& record);

    std::string _path;
    std::FILE* _file = nullptr;
    std::vector<double> _frameMs;
    std::vector<double> _cpuMs;
    // The frame stepped last, written once the CPU time after its step is known.
    FrameRecord _pending;
    bool _hasPending = false;
    double _pendingEndCpuMs = 0;
    bool _finished = false;
};

}  // namespace engine
