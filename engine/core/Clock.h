#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace engine {

// Time as the engine sees it, in whole nanoseconds so that sums of frame steps compare exactly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t NowNanos() const = 0;
    double NowSeconds() const { return static_cast<double>(NowNanos()) / 1e9; }
};

inline std::int64_t SecondsToNanos(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e9)); }

class RealClock final : public Clock {
public:
    RealClock() : _start(std::chrono::steady_clock::now()) {}
    std::int64_t NowNanos() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

// Advanced only by the test (or by the frame runner in scripted runs).
class ManualClock final : public Clock {
public:
    std::int64_t NowNanos() const override { return _now; }
    void Advance(double seconds) { _now += SecondsToNanos(seconds); }
    void AdvanceNanos(std::int64_t nanos) { _now += nanos; }

private:
    std::int64_t _now = 0;
};

}  // namespace engine
