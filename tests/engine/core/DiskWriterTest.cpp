/*
 * Checks that disk writes run one after another on a thread of their own and that their outcomes
 * reach the main thread inside a later frame. Drain waits for the queued writes but delivers no
 * outcome, so the first test follows it with StepFrames to fix the order of events. The plain
 * events vector needs no lock because the main thread leaves it alone between queueing a write and
 * draining.
 */
#include "engine/core/DiskWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Awaitables.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"

namespace engine {
namespace {

class Saver : public Behaviour {
public:
    std::vector<std::string>* events = nullptr;
    void Start() override { StartTask(Save()); }
    Task<> Save() {
        DiskWrite first = GetEngine().Disk().Run([this] { events->push_back("first written"); });
        // Queued before the first wait, so it does not depend on the outcome of the write ahead of
        // it. Its exception comes back as a result with ok false and the text "disk full".
        DiskWrite failing = GetEngine().Disk().Run([] { throw std::runtime_error("disk full"); });
        DiskWriteResult a = co_await first;
        events->push_back(std::string("first ") + (a.ok ? "ok" : a.error) + " at frame " +
                          std::to_string(GetEngine().FrameCount()));
        DiskWriteResult b = co_await failing;
        events->push_back(std::string("second ") + (b.ok ? "ok" : b.error));
    }
};

TEST(DiskWriterTest, WritesRunInOrderOffTheMainThreadAndReportAtTheNextFrame) {
    Engine engine(EngineOptions{ClockKind::Manual});
    std::vector<std::string> events;
    std::thread::id writerThread;
    DiskWrite early = engine.Disk().Run([&] {
        writerThread = std::this_thread::get_id();
        events.push_back("early written");
    });
    early.OnDone(
        [&](const DiskWriteResult& r) { events.push_back(std::string("early done ") + (r.ok ? "ok" : r.error)); });
    engine.Disk().Drain();
    EXPECT_NE(writerThread, std::this_thread::get_id());
    EXPECT_FALSE(early.IsDone()) << "outcomes reach the main thread only inside a frame";
    EXPECT_EQ(events, std::vector<std::string>{"early written"});

    // events must be set before the next frame, in which Start runs and queues a write that uses
    // it.
    engine.CreateObject("Saver").AddComponent<Saver>().events = &events;
    engine.StepFrames(1);  // delivers the early write, starts the saver, which queues two writes
    engine.Disk().Drain();
    engine.StepFrames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"early written", "early done ok", "first written",
                                                "first ok at frame 2", "second disk full"}));
    EXPECT_TRUE(early.IsDone());
    EXPECT_EQ(engine.Disk().Pending(), 0u);
}

TEST(DiskWriterTest, EveryQueuedWriteLandsBeforeTheWriterGoes) {
    std::vector<int> done;
    {
        // Leaving this block destroys the writer, which finishes its queue first; done is declared
        // outside so that it outlives the writes.
        DiskWriter writer;
        for (int i = 0; i < 50; ++i) writer.RunQuietly([&done, i] { done.push_back(i); });
    }
    ASSERT_EQ(done.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace engine
