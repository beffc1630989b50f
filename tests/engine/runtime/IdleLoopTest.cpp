// The frame loop on the real clock and on a scripted run's frame clock sleeps while nothing is
// due: the frames it runs are counted, never timed. Each case would run about 30 frames if the
// loop ticked through its wait; sleeping, it runs a handful.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "RuntimeTestSupport.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Object.h"
#include "engine/net/HttpClient.h"
#include "engine/net/SendAwaitable.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/engine/net/NetTestSupport.h"

namespace engine {
namespace {

using test::TempDir;

struct Host : Behaviour {};

// Frames of the UI's first draw and the one after it that finds nothing changed, the frame the
// wait ends in, and slack for the loop's first period.
constexpr std::uint64_t kFewFrames = 6;
// The frame budget, a watchdog of 100 s: a loop that never woke ends there and fails the test.
constexpr int kWatchdogFrames = 6000;

std::unique_ptr<Runtime> RealClockRuntime(const TempDir& dir, std::string scriptFile = {}) {
    RuntimeOptions options;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = (dir.Path() / "data").string();
    options.frames = kWatchdogFrames;
    options.scriptFile = std::move(scriptFile);
    return std::make_unique<Runtime>(options);
}

Routine SleepThenQuit(Engine& engine, double seconds, std::int64_t& resumedAt) {
    co_await WaitSeconds{seconds};
    resumedAt = engine.TimeNanos();
    engine.Quit(0);
}

Routine FetchThenQuit(Engine& engine, std::string url, std::uint64_t& resumedInFrame) {
    net::HttpRequest request = engine.GetService<net::HttpClient>().Get(url);
    co_await request.Send();
    resumedInFrame = engine.FrameCount();
    engine.Quit(request.StatusCode() == 200 ? 0 : 3);
}

TEST(IdleLoopTest, TimerWakesTheSleepingLoopAtItsTime) {
    TempDir dir;
    auto runtime = RealClockRuntime(dir);
    Engine& engine = runtime->GetEngine();
    std::int64_t resumedAt = -1;
    const std::int64_t start = engine.TimeNanos();  // what the wait counts from
    engine.CreateObject("host").AddComponent<Host>().StartRoutine(SleepThenQuit(engine, 0.5, resumedAt));
    EXPECT_EQ(runtime->Run(), 0);
    ASSERT_GE(resumedAt, 0) << "the loop never woke for the timer";
    EXPECT_GE(resumedAt - start, SecondsToNanos(0.5));
    EXPECT_LE(engine.FrameCount(), kFewFrames);
}

TEST(IdleLoopTest, CompletedTransferWakesTheLoopAndResumesItsWaiterInTheNextFrame) {
    TempDir dir;
    net::testing::LoopbackServer server;
    net::testing::Gate gate;
    std::atomic<bool> asked = false;
    server.Http().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        asked = true;
        gate.Wait();
        response.set_content("done", "text/plain");
    });
    server.Start();

    auto runtime = RealClockRuntime(dir);
    Engine& engine = runtime->GetEngine();
    std::atomic<std::uint64_t> frames = 0;
    std::uint64_t resumedInFrame = 0;
    std::uint64_t framesBeforeAnswer = 0;
    engine.CreateObject("host").AddComponent<Host>().StartRoutine(
        FetchThenQuit(engine, server.Url("/slow"), resumedInFrame));
    // The answer comes once the loop has gone quiet: the request is at the server and no frame
    // ran for a while (twenty periods).
    std::thread answer([&] {
        std::uint64_t seen = 0;
        int quiet = 0;
        while (quiet < 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            std::uint64_t now = frames.load();
            quiet = asked && now == seen ? quiet + 1 : 0;
            seen = now;
        }
        framesBeforeAnswer = seen;
        gate.Open();
    });
    const int code = runtime->Run([&] {
        frames = engine.FrameCount();
        return true;
    });
    gate.Open();
    answer.join();
    EXPECT_EQ(code, 0);
    ASSERT_GT(resumedInFrame, 0u) << "the loop never woke for the finished transfer";
    EXPECT_EQ(resumedInFrame, framesBeforeAnswer + 1);
    EXPECT_LE(engine.FrameCount(), kFewFrames);
}

TEST(IdleLoopTest, ScriptedWaitSleepsWholeFramePeriodsOfGameTime) {
    TempDir dir;
    // A scripted run is on the frame clock; the file itself is not read here.
    auto runtime = RealClockRuntime(dir, dir / "unused.script");
    Engine& engine = runtime->GetEngine();
    ASSERT_NE(engine.GetManualClock(), nullptr);
    ScriptRunner runner(*runtime, "wait 0.5\nquit\n");
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_TRUE(runner.Finished());
    // The first frame at game time one period, the wait's end 30 periods later, as if every
    // period had run a frame.
    const std::int64_t period = SecondsToNanos(Runtime::FramePeriod);
    EXPECT_EQ(engine.TimeNanos(), 31 * period);
    EXPECT_LE(engine.FrameCount(), kFewFrames);
}

}  // namespace
}  // namespace engine
