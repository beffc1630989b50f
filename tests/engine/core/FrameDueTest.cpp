// What the engine has due between frames (Engine::NextDueNanos), which the frame loop sleeps
// until, and the wake signal that cuts the sleep short. All on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Awaitables.h"
#include "engine/core/Behaviour.h"
#include "engine/core/DiskWriter.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/WakeSignal.h"

using namespace engine;

namespace {

struct Host : Behaviour {};

// Animates on its own (the default), or only follows what others change.
struct Animating : Behaviour {
    bool passive = false;
    int updates = 0;
    void Update() override { ++updates; }
    bool NeedsFrames() const override { return !passive; }
};

Routine WaitThen(double seconds, bool& done) {
    co_await WaitSeconds{seconds};
    done = true;
}

Routine WaitFrames(int frames, int& seen) {
    for (int i = 0; i < frames; ++i) {
        co_await WaitFrame{};
        ++seen;
    }
}

Routine WaitOn(bool& flag, std::function<std::int64_t()> wakeAt, bool& done) {
    if (wakeAt) {
        WaitUntil wait{[&flag] { return flag; }, std::move(wakeAt)};
        co_await wait;
    } else {
        co_await WaitUntil{[&flag] { return flag; }};
    }
    done = true;
}

Routine OffThread(int& result) {
    result = co_await RunOnWorker([] { return 7; });
}

constexpr std::int64_t kSecond = 1'000'000'000;

}  // namespace

class FrameDueTest : public ::testing::Test {
protected:
    Engine engine{EngineOptions{.clock = ClockKind::Manual}};
    Host& host = engine.CreateObject("host").AddComponent<Host>();

    void SetUp() override { engine.StepFrames(1); }
    std::int64_t Due() const { return engine.NextDueNanos(); }
    std::int64_t Now() const { return engine.TimeNanos(); }
};

TEST_F(FrameDueTest, NothingDueWhenIdle) {
    EXPECT_EQ(Due(), Engine::NeverDue);
    // Started behaviours without an Update of their own ask for nothing either.
    engine.CreateObject("other").AddComponent<Host>();
    EXPECT_LE(Due(), Now());  // not started yet
    engine.StepFrames(2);
    EXPECT_EQ(Due(), Engine::NeverDue);
}

TEST_F(FrameDueTest, TimerIsDueAtItsTimeAndResumesThen) {
    bool done = false;
    host.StartRoutine(WaitThen(0.5, done));
    const std::int64_t due = Due();
    EXPECT_EQ(due, Now() + kSecond / 2);
    // The loop's sleep: game time jumps to the due moment and one frame runs there.
    engine.GetManualClock()->AdvanceNanos(due - Now());
    engine.Step();
    EXPECT_TRUE(done);
    EXPECT_EQ(Due(), Engine::NeverDue);

    // A delayed call is due the same way, and not once its owner is gone.
    host.Invoke([] {}, 2);
    EXPECT_EQ(Due(), Now() + 2 * kSecond);
    engine.Destroy(host);
    EXPECT_EQ(Due(), Engine::NeverDue);
}

TEST_F(FrameDueTest, NextFrameWaitsAndAnimatingBehavioursKeepFramesComing) {
    int seen = 0;
    host.StartRoutine(WaitFrames(3, seen));
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(Due(), Now()) << "frame " << i;
        engine.StepFrames(1);
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(Due(), Engine::NeverDue);

    Object& object = engine.CreateObject("animated");
    Animating& animating = object.AddComponent<Animating>();
    engine.StepFrames(5);
    EXPECT_LE(Due(), Now());
    EXPECT_EQ(animating.updates, 5);
    // Hidden, it asks for nothing; a passive one never does, yet runs in every frame that runs.
    object.SetActive(false);
    EXPECT_EQ(Due(), Engine::NeverDue);
    object.SetActive(true);
    animating.passive = true;
    EXPECT_EQ(Due(), Engine::NeverDue);
    engine.StepFrames(2);
    EXPECT_EQ(animating.updates, 7);
}

TEST_F(FrameDueTest, ConditionWaitsKeepFramesComingUnlessTheyNameTheirMoment) {
    struct Case {
        const char* name;
        std::function<std::int64_t()> wakeAt;
        bool sleeps;
    };
    const std::int64_t at = Now() + 3 * kSecond;
    for (const Case& c : {Case{"every frame", {}, false}, Case{"never by itself", NeverByItself, true},
                          Case{"at a moment", [at] { return at; }, true}}) {
        SCOPED_TRACE(c.name);
        Object& object = engine.CreateObject(c.name);
        Host& waiter = object.AddComponent<Host>();
        bool flag = false;
        bool done = false;
        waiter.StartRoutine(WaitOn(flag, c.wakeAt, done));
        engine.StepFrames(1);
        if (!c.sleeps)
            EXPECT_LE(Due(), Now());
        else
            EXPECT_EQ(Due(), c.wakeAt());
        // Tested in whatever frame runs next.
        flag = true;
        engine.StepFrames(1);
        EXPECT_TRUE(done);
        EXPECT_EQ(Due(), Engine::NeverDue);
        // A routine stopped with its object asks for nothing.
        bool never = false;
        waiter.StartRoutine(WaitOn(never, c.wakeAt, done));
        object.SetActive(false);
        EXPECT_EQ(Due(), Engine::NeverDue);
        engine.Destroy(object);
        engine.StepFrames(1);
    }
}

TEST_F(FrameDueTest, WorkerResultAndCompletedWriteRaiseTheWakeSignal) {
    WakeSignal& wake = engine.Wake();
    wake.Take();
    int result = 0;
    host.StartRoutine(OffThread(result));
    // The sleeping loop's wait ends when the worker posts its result, not at a timeout.
    ASSERT_TRUE(wake.WaitFor(std::chrono::seconds(120)));
    EXPECT_LE(Due(), Now());
    EXPECT_TRUE(wake.Take());
    EXPECT_FALSE(wake.Take());
    engine.StepFrames(1);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(Due(), Engine::NeverDue);

    bool written = false;
    engine.Disk().Run([] {}).OnDone([&](const DiskWriteResult&) { written = true; });
    ASSERT_TRUE(wake.WaitFor(std::chrono::seconds(120)));
    EXPECT_LE(Due(), Now());
    engine.StepFrames(1);
    EXPECT_TRUE(written);
    EXPECT_EQ(Due(), Engine::NeverDue);
}

TEST_F(FrameDueTest, DueSourcesAndSceneLoads) {
    std::int64_t sourceDue = Engine::NeverDue;
    engine.AddDueSource([&] { return sourceDue; });
    EXPECT_EQ(Due(), Engine::NeverDue);
    sourceDue = Now() + kSecond;
    bool done = false;
    host.StartRoutine(WaitThen(2, done));
    EXPECT_EQ(Due(), sourceDue);

    engine.AddScene(0, "next", [](Scene&) {});
    engine.LoadSceneAsync(0);
    EXPECT_LE(Due(), Now());
}
