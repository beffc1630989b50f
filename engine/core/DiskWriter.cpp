/*
 * Runs queued jobs on one background thread and brings their outcomes back to the main thread. A
 * job passes from the queue to the writer loop, which runs it unlocked, stores its result in the
 * shared state and lists that state as completed. The main thread later takes the whole list,
 * marks each state delivered, then runs its callbacks and resumes its awaiting coroutine. One
 * mutex guards the queue, the completed list, the counter and the flags.
 */
#include "engine/core/DiskWriter.h"

#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Task.h"
#include "engine/core/WakeSignal.h"

namespace engine {

struct DiskWrite::State {
    // Written by the writer thread before the job is listed as completed; read on the main
    // thread only after DeliverCompletions took it from that list (under the writer's mutex).
    DiskWriteResult result;
    // From here on the fields are touched on the main thread only, so they need no lock; the
    // writer thread fills in just the result.
    bool delivered = false;
    std::vector<std::function<void(const DiskWriteResult&)>> callbacks;
    std::coroutine_handle<> awaiter;
    Scheduler* scheduler = nullptr;
    std::uint64_t chainId = 0;
};

DiskWrite DiskWrite::Completed(DiskWriteResult result) {
    auto state = std::make_shared<State>();
    state->result = std::move(result);
    state->delivered = true;
    return DiskWrite(state);
}

bool DiskWrite::IsDone() const { return _state && _state->delivered; }

// Until delivery this returns the shared failed result, so a pending write also reads as not ok;
// IsDone tells the two apart.
const DiskWriteResult& DiskWrite::Result() const {
    static const DiskWriteResult none{false, "no write"};
    return _state && _state->delivered ? _state->result : none;
}

void DiskWrite::OnDone(std::function<void(const DiskWriteResult&)> callback) {
    if (!_state) return;
    if (_state->delivered)
        callback(_state->result);
    else
        _state->callbacks.push_back(std::move(callback));
}

void DiskWrite::Suspend(std::coroutine_handle<> awaiter, TaskChain* chain) {
    // A state holds a single awaiter, so a second one would overwrite the first, which would then
    // never resume.
    if (!_state) throw std::logic_error("awaiting a write that was never queued");
    if (_state->awaiter) throw std::logic_error("another coroutine already awaits this write");
    _state->awaiter = awaiter;
    _state->scheduler = chain ? &chain->engine->GetScheduler() : nullptr;
    _state->chainId = chain ? chain->id : 0;
}

// The thread starts in the initializer list and uses the other members at once, so it must stay
// the last member declared.
DiskWriter::DiskWriter(Scheduler* scheduler, Log* log)
    : _scheduler(scheduler), _log(log), _thread([this] {
          NameThisThread("disk-writer");
          Loop();
      }) {}

DiskWriter::~DiskWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

DiskWrite DiskWriter::Run(std::function<void()> job) {
    auto state = std::make_shared<DiskWrite::State>();
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back({std::move(job), state});
        // Only jobs with a state are counted: three Run calls and one RunQuietly give Pending 3,
        // and 1 after two are delivered.
        ++_undelivered;
    }
    _wake.notify_one();
    return DiskWrite(state);
}

void DiskWriter::RunQuietly(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back({std::move(job), nullptr});
    }
    _wake.notify_one();
}

void DiskWriter::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        // Stopping ends the loop only once the queue is empty, so jobs queued before shutdown
        // still run.
        if (_jobs.empty()) {
            if (_stopping) return;
            continue;
        }
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // The running job has already left the queue; without this flag Drain could return while
        // it is still working.
        _busy = true;
        lock.unlock();
        DiskWriteResult result;
        try {
            job.work();
        } catch (const std::exception& e) {
            result = {false, e.what()};
        } catch (...) {
            result = {false, "unknown error"};
        }
        lock.lock();
        _busy = false;
        if (job.state) {
            job.state->result = std::move(result);
            _completed.push_back(std::move(job.state));
            if (_wakeSignal) _wakeSignal->Notify();
        }
        if (_jobs.empty()) _idle.notify_all();
    }
}

void DiskWriter::Drain() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _jobs.empty() && !_busy; });
}

std::size_t DiskWriter::Pending() const {
    std::lock_guard lock(_mutex);
    return _undelivered;
}

bool DiskWriter::HasCompletions() const {
    std::lock_guard lock(_mutex);
    return !_completed.empty();
}

void DiskWriter::SetWake(std::shared_ptr<WakeSignal> wake) {
    std::lock_guard lock(_mutex);
    _wakeSignal = std::move(wake);
}

void DiskWriter::DeliverCompletions() {
    std::vector<std::shared_ptr<DiskWrite::State>> completed;
    {
        std::lock_guard lock(_mutex);
        if (_completed.empty()) return;
        // Swapping the list out releases the mutex before any callback runs, so a callback can
        // queue another write without deadlock.
        completed.swap(_completed);
        _undelivered -= completed.size();
    }
    for (auto& state : completed) {
        // Set before the callbacks, so an OnDone made inside one is called at once instead of
        // being added to a list already taken.
        state->delivered = true;
        auto callbacks = std::move(state->callbacks);
        for (auto& callback : callbacks) {
            try {
                callback(state->result);
            } catch (const std::exception& e) {
                if (_log) _log->Error(std::string("A write's completion failed: ") + e.what());
            }
        }
        if (std::coroutine_handle<> awaiter = std::exchange(state->awaiter, {})) {
            if (state->scheduler)
                state->scheduler->ResumeNow(state->chainId, awaiter);
            else
                awaiter.resume();
        }
    }
}

}  // namespace engine
