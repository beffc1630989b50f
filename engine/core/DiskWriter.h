#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class Log;
class Scheduler;
class WakeSignal;
struct TaskChain;

// The outcome of one write: success, or the error that stopped it (the text of the exception
// the write threw).
struct DiskWriteResult {
    bool ok = true;
    std::string error;
};

// The completion of one queued write. Main thread only. It can be polled, awaited
// (`DiskWriteResult r = co_await write;` resumes on the main thread at the input stage of the
// first frame after the write completed; an already completed write does not suspend) or given
// a callback (called on the main thread at that same stage, or at once when already delivered).
// A completion nobody looks at is harmless; the writer logs nothing itself.
class DiskWrite {
public:
    DiskWrite() = default;
    // A write that already happened (on the spot), with its outcome.
    static DiskWrite Completed(DiskWriteResult result);

    // Delivered: the write completed and the frame loop has handed its outcome to the main thread.
    bool IsDone() const;
    const DiskWriteResult& Result() const;
    void OnDone(std::function<void(const DiskWriteResult&)> callback);

    bool await_ready() const { return IsDone(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> awaiter) {
        if constexpr (requires { awaiter.promise().chain; })
            Suspend(awaiter, awaiter.promise().chain);
        else
            Suspend(awaiter, nullptr);
    }
    DiskWriteResult await_resume() const { return Result(); }

    struct State;

private:
    friend class DiskWriter;
    explicit DiskWrite(std::shared_ptr<State> state) : _state(std::move(state)) {}
    void Suspend(std::coroutine_handle<> awaiter, TaskChain* chain);

    std::shared_ptr<State> _state;
};

// One thread that runs file writes off the main thread, one after another in the order they
// were queued, so that a later write of a file never lands before an earlier one and a log line
// queued before a write is on disk before it. Jobs run to completion even at shutdown: the
// destructor (and Drain) wait for the queue to empty. Queueing is main-thread only; the
// outcomes come back to the main thread through DeliverCompletions, which the frame calls.
class DiskWriter {
public:
    // Awaiting coroutines resume through `scheduler` (may be null: resumed directly); callbacks
    // that throw are reported to `log` (may be null).
    explicit DiskWriter(Scheduler* scheduler = nullptr, Log* log = nullptr);
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // Queues `job`; an exception it throws becomes the write's error.
    DiskWrite Run(std::function<void()> job);
    // Queues a job whose outcome nobody waits for (log lines). Its error is dropped.
    void RunQuietly(std::function<void()> job);

    // Blocks until every queued job has run; their outcomes wait for DeliverCompletions.
    void Drain();
    // Main thread: hands the outcomes of completed jobs to their completions, in queue order.
    void DeliverCompletions();
    // Jobs queued and not yet delivered.
    std::size_t Pending() const;
    // Thread-safe: whether completed jobs wait for DeliverCompletions.
    bool HasCompletions() const;
    // Raised (from the writer's thread) whenever a job whose outcome someone waits for completed,
    // so that a frame loop waiting between frames delivers it at once.
    void SetWake(std::shared_ptr<WakeSignal> wake);

private:
    struct Job {
        std::function<void()> work;
        std::shared_ptr<DiskWrite::State> state;  // null: quiet
    };
    void Loop();

    Scheduler* _scheduler;
    Log* _log;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Job> _jobs;
    std::vector<std::shared_ptr<DiskWrite::State>> _completed;
    bool _busy = false;
    bool _stopping = false;
    std::size_t _undelivered = 0;
    std::shared_ptr<WakeSignal> _wakeSignal;
    std::thread _thread;
};

}  // namespace engine
