#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// A small shared pool of worker threads for file work that must leave the main thread. Jobs
// tend to come in runs (a screenful of pictures, each asked for once the one before has landed):
// a thread that has finished a job looks for the next one for a short while (kLinger) before it
// sleeps, so that a job submitted then starts at once instead of after waking a sleeping thread,
// which on a busy machine takes a good part of a millisecond.
class WorkerPool {
public:
    static constexpr std::chrono::microseconds kLinger{300};

    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    void Submit(std::function<void()> job);

private:
    void Run();
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    // The jobs queued, readable without the lock by a lingering thread.
    std::atomic<std::size_t> _queued{0};
    std::atomic<bool> _stopping{false};
    std::vector<std::thread> _threads;
};

}  // namespace engine
