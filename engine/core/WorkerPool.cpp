/*
 * Worker threads take jobs in the order they were queued and run them outside the lock, so jobs
 * may overlap and finish in another order. Submit raises _queued along with the queue, which lets
 * a lingering thread spot work without the mutex. The destructor blocks until every queued job has
 * run.
 */
#include "engine/core/WorkerPool.h"

#include "engine/core/MainThread.h"

namespace engine {

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) _threads.emplace_back([this] {
        NameThisThread("worker");
        Run();
    });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (auto& t : _threads) t.join();
}

void WorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        _queued.fetch_add(1, std::memory_order_release);
    }
    _wake.notify_one();
}

void WorkerPool::Run() {
    // True at first, so a new thread sleeps at once; only a finished job earns a linger.
    bool lingered = true;
    for (;;) {
        if (!lingered) {
            const auto until = std::chrono::steady_clock::now() + kLinger;
            while (_queued.load(std::memory_order_acquire) == 0 && !_stopping.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lingered = true;
        }
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _stopping.load(std::memory_order_relaxed) || !_jobs.empty(); });
            // Stopping alone doesn't end a thread: it leaves only once the queue is empty.
            if (_jobs.empty()) return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            _queued.fetch_sub(1, std::memory_order_relaxed);
        }
        job();
        lingered = false;
    }
}

}  // namespace engine
