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
    std::uint32_t pictureUploads = 0;
    std::uint32_t pictureCreations = 0;
    std::int64_t picturesAlive = 0;
    bool drawn = false;
    // The line of the scripted user's command the frame served (its input, its wait), 0 for none.
    int scriptLine = 0;
};

// Writes one JSON line per frame to a file and sums the frames up at the end:
//   {"frame":1,"start_ms":412.3,"work_ms":3.1,"present_ms":0.4,"picture_uploads":2,
//    "pictures_created":2,"pictures_alive":8,"drawn":true,"script_line":4}
// ("script_line" only in a frame that served a scripted user's command).
// The summary is one line: frames, median, p99 and max of a frame's time (work + present),
// frames over 25 ms and the peak resident memory. Main thread only.
class FrameStats {
public:
    static constexpr double LongFrameMs = 25.0;

    // Opens (truncates) the file; throws std::runtime_error naming the path and the reason when
    // it cannot be written, so a wrong path is reported before the first frame.
    explicit FrameStats(const std::string& path);
    ~FrameStats();
    FrameStats(const FrameStats&) = delete;
    FrameStats& operator=(const FrameStats&) = delete;

    void Add(const FrameRecord& record);
    // Flushes the file and returns the summary line (without a newline).
    std::string Finish();

    const std::vector<double>& FrameTimes() const { return _frameMs; }

    static std::string Summary(std::vector<double> frameMs, std::uint64_t peakRssKiB);
    // The process's peak resident memory so far, in KiB.
    static std::uint64_t PeakRssKiB();
    // Milliseconds on the monotonic clock since the process started.
    static double SinceProcessStartMs();

private:
    std::string _path;
    std::FILE* _file = nullptr;
    std::vector<double> _frameMs;
    bool _finished = false;
};

}  // namespace engine
