/*
 * Tests how coroutines run on the engine's frames: who ends them, when waits resume and where
 * errors go. A behaviour starts a Routine or a Task, which suspends on an awaitable and is resumed
 * by a later frame. Routines end when their object is deactivated, while tasks and delayed calls
 * outlast that and end with the behaviour's destruction. Most checks count exact frames on the
 * manual clock; the worker tests depend on real threads and so step frames until a condition
 * holds.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/Awaitables.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "tests/support/RunUntil.h"

using namespace engine;

namespace {

// An owner with no logic of its own, so what the tests see comes from the coroutines it starts.
struct Host : Behaviour {};

// Counts after the wait, so n frames give n ticks and starting it gives none. It has no end of its
// own: it stops only when something outside ends it. `ticks` is held by reference and must outlive
// the routine.
Routine Count(int& ticks) {
    for (;;) {
        co_await WaitFrame{};
        ++ticks;
    }
}

// Suspends for a frame before returning, so that the awaiter is resumed with the value later
// instead of getting it at once.
Task<int> Answer(Engine& engine) {
    co_await WaitFrame{};
    co_return 42;
}

// Throws after its first wait, so the error comes up while a frame is being stepped and not inside
// the call that started the task.
Task<int> Fail() {
    co_await WaitFrame{};
    throw std::runtime_error("the request failed");
}

}  // namespace

class RoutineTest : public ::testing::Test {
protected:
    // Worker threads run in real time: step frames until `condition` holds or a real-time
    // watchdog runs out.
    bool RunUntilWorkerDone(const std::function<bool()>& condition) {
        return modshelf::test::RunUntil(
            condition, [&] { engine.StepFrames(1); }, [&] { return engine.Time(); });
    }

    // Must stay above `host`, whose initialiser creates an object in this engine.
    Engine engine{EngineOptions{.clock = ClockKind::Manual}};
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    Host& host = engine.CreateObject("host").AddComponent<Host>();
    void SetUp() override { engine.GetLog().AddSink(capture); }
};

// A live chain count of zero shows that the coroutine is gone, not merely no longer resumed.
TEST_F(RoutineTest, RoutineEndsWithItsBehaviour) {
    int ticks = 0;
    host.StartRoutine(Count(ticks));
    engine.StepFrames(3);
    EXPECT_EQ(ticks, 3);
    engine.Destroy(host);
    engine.StepFrames(3);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(engine.GetScheduler().LiveChainCount(), 0u);
}

// The two ticks come from before the deactivation. Showing the object again does not revive the
// routine; it would have to be started anew.
TEST_F(RoutineTest, RoutineEndsWhenItsObjectIsDeactivatedAndDoesNotComeBack) {
    int ticks = 0;
    host.StartRoutine(Count(ticks));
    engine.StepFrames(2);
    host.GetObject().SetActive(false);
    engine.StepFrames(2);
    host.GetObject().SetActive(true);
    engine.StepFrames(2);
    EXPECT_EQ(ticks, 2);
}

// The counterpart of the routine test above: here the two frames after deactivation still count.
TEST_F(RoutineTest, TaskSurvivesDeactivationButEndsQuietlyWithItsBehaviour) {
    int ticks = 0;
    // The counter is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object.
    auto task = [](int& t) -> Task<> {
        for (;;) {
            co_await WaitFrame{};
            ++t;
        }
    };
    host.StartTask(task(ticks));
    host.GetObject().SetActive(false);
    engine.StepFrames(2);
    EXPECT_EQ(ticks, 2);
    engine.Destroy(host);
    engine.StepFrames(2);
    EXPECT_EQ(ticks, 2);
    // Ending a task along with its owner is no failure, so nothing may reach the error log.
    EXPECT_EQ(capture->Count(LogLevel::Error), 0u);
}

// The refusal shows twice: in a handle that tests false and in one warning.
TEST_F(RoutineTest, StartingARoutineOnAnInactiveObjectWarnsAndRunsNothing) {
    int ticks = 0;
    host.GetObject().SetActive(false);
    EXPECT_FALSE(host.StartRoutine(Count(ticks)));
    EXPECT_EQ(capture->Count(LogLevel::Warning), 1u);
}

// Both tick in the first frame; the two frames after the stop count for the second routine alone,
// giving 1 and 1 + 2 = 3.
TEST_F(RoutineTest, StopRoutineEndsOnlyThatRoutine) {
    int a = 0, b = 0;
    RoutineHandle first = host.StartRoutine(Count(a));
    host.StartRoutine(Count(b));
    engine.StepFrames(1);
    host.StopRoutine(first);
    engine.StepFrames(2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
}

// A frame lasts 1/60 s, about 16.7 ms: two frames reach 33.3 ms and the third reaches the 50 ms.
TEST_F(RoutineTest, DelayedCallOfFiftyMillisecondsFiresOnTheThirdFrameAtSixtyFramesASecond) {
    engine.StepFrames(1);
    std::uint64_t firedAt = 0;
    host.Invoke([&] { firedAt = engine.FrameCount(); }, 0.05);
    std::uint64_t start = engine.FrameCount();
    engine.StepFrames(5);
    EXPECT_EQ(firedAt, start + 3);
}

// Each run of 0.2 s is twice the delay, so a call that is still pending has time to fire.
TEST_F(RoutineTest, DelayedCallSurvivesDeactivationButNotDestruction) {
    int fired = 0;
    host.Invoke([&] { ++fired; }, 0.1);
    host.GetObject().SetActive(false);
    engine.RunFor(0.2);
    EXPECT_EQ(fired, 1);
    host.Invoke([&] { ++fired; }, 0.1);
    engine.Destroy(host);
    engine.RunFor(0.2);
    EXPECT_EQ(fired, 1);
}

// Steps of 0.5 s reach each 3 s mark exactly, and these values are exact in binary, so the doubles
// can be compared for equality. Ten seconds leave room for all three waits.
TEST_F(RoutineTest, WaitSecondsUsesGameTime) {
    std::vector<double> times;
    auto routine = [](Engine& e, std::vector<double>& out) -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await WaitSeconds{3.0};
            out.push_back(e.Time());
        }
    };
    host.StartRoutine(routine(engine, times));
    engine.RunFor(10, 0.5);
    EXPECT_EQ(times, (std::vector<double>{3.0, 6.0, 9.0}));
}

// The condition is not tested when the routine starts: three frames give three tests. It turns
// true between frames and is noticed by the next one.
TEST_F(RoutineTest, WaitUntilTestsOncePerFrame) {
    int tests = 0;
    bool ready = false;
    bool resumed = false;
    auto routine = [](int& n, bool& r, bool& done) -> Routine {
        co_await WaitUntil{[&] {
            ++n;
            return r;
        }};
        done = true;
    };
    host.StartRoutine(routine(tests, ready, resumed));
    engine.StepFrames(3);
    EXPECT_EQ(tests, 3);
    ready = true;
    engine.StepFrames(1);
    EXPECT_TRUE(resumed);
}

// The render hook marks the point between the two resumes: a frame wait ends before rendering, an
// end-of-frame wait after it, in one and the same frame.
TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameAfterTheRoutineStage) {
    std::vector<std::string> order;
    auto routine = [](std::vector<std::string>& o) -> Routine {
        co_await WaitFrame{};
        o.push_back("frame");
        co_await WaitEndOfFrame{};
        o.push_back("end");
    };
    engine.AddFrameHook(FrameStage::Render, [&] { order.push_back("render"); });
    host.StartRoutine(routine(order));
    engine.StepFrames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"frame", "render", "end"}));
}

// Answer takes one frame and Fail the next, so three frames are enough. An error that the awaiter
// catches must not be logged as well.
TEST_F(RoutineTest, AwaitedTaskErrorReachesTheAwaiter) {
    std::string caught;
    int value = 0;
    auto outer = [](Engine& e, std::string& c, int& v) -> Task<> {
        v = co_await Answer(e);
        try {
            co_await Fail();
        } catch (const std::runtime_error& error) {
            c = error.what();
        }
    };
    host.StartTask(outer(engine, caught, value));
    engine.StepFrames(3);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(caught, "the request failed");
    EXPECT_EQ(capture->Count(LogLevel::Error), 0u);
}

// With nobody awaiting the task, the log is where its error ends up; the context is the name of
// the owner's object.
TEST_F(RoutineTest, UnawaitedTaskErrorReachesTheLogWithItsContext) {
    host.StartTask(Fail());
    engine.StepFrames(2);
    auto entries = capture->Entries();
    ASSERT_EQ(capture->Count(LogLevel::Error), 1u);
    EXPECT_EQ(entries.back().text, "the request failed");
    EXPECT_EQ(entries.back().context, "host");
}

// `r` is set right after `out` with no suspension between them, so once the condition sees 7 the
// resuming thread's id is known too.
TEST_F(RoutineTest, WorkerResultResumesOnTheMainThreadAtALaterFrame) {
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id workThread, resumeThread;
    int result = 0;
    auto task = [](std::thread::id& w, std::thread::id& r, int& out) -> Task<> {
        out = co_await RunOnWorker([&w] {
            w = std::this_thread::get_id();
            return 7;
        });
        r = std::this_thread::get_id();
    };
    host.StartTask(task(workThread, resumeThread, result));
    ASSERT_TRUE(RunUntilWorkerDone([&] { return result == 7; }));
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(resumeThread, mainThread);
}

TEST_F(RoutineTest, WorkerErrorReachesTheAwaiter) {
    std::string caught;
    auto task = [](std::string& c) -> Task<> {
        try {
            // The return type is written out because a lambda that only throws would otherwise
            // return void.
            co_await RunOnWorker([]() -> int { throw std::runtime_error("disk gone"); });
        } catch (const std::exception& e) {
            c = e.what();
        }
    };
    host.StartTask(task(caught));
    ASSERT_TRUE(RunUntilWorkerDone([&] { return !caught.empty(); }));
    EXPECT_EQ(caught, "disk gone");
}

// The worker spins until `release` is set, which guarantees that the behaviour is destroyed before
// the work can finish.
TEST_F(RoutineTest, WorkerFinishingAfterItsBehaviourWasDestroyedResumesNothing) {
    std::atomic<bool> release{false};
    std::atomic<bool> workDone{false};
    bool resumed = false;
    auto task = [](std::atomic<bool>& go, std::atomic<bool>& done, bool& r) -> Task<> {
        co_await RunOnWorker([&go, &done] {
            while (!go) std::this_thread::yield();
            done = true;
        });
        r = true;
    };
    host.StartTask(task(release, workDone, resumed));
    engine.Destroy(host);
    engine.StepFrames(1);
    release = true;
    ASSERT_TRUE(RunUntilWorkerDone([&] { return workDone.load(); }));
    // Gives a resume that was queued by mistake several frames in which to show itself.
    engine.StepFrames(5);
    EXPECT_FALSE(resumed);
}

// The shared pointer is copied into the coroutine's parameter and from there into the condition,
// so the wait holds its own share of the flag.
TEST_F(RoutineTest, WaitUntilConditionMayOwnWhatItCaptures) {
    auto flag = std::make_shared<bool>(false);
    bool resumed = false;
    auto routine = [](std::shared_ptr<bool> f, bool& r) -> Routine {
        // Named first: g++ 12 destroys a temporary with a destructor inside co_await twice.
        WaitUntil wait([f] { return *f; });
        co_await wait;
        r = true;
    };
    host.StartRoutine(routine(flag, resumed));
    engine.StepFrames(2);
    *flag = true;
    engine.StepFrames(1);
    EXPECT_TRUE(resumed);
}
