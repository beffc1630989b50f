/*
 * Drives the attribution SDK against a collector running in a separate emulator process, and
 * compares what the collector logged with what is left in the outbox folder. A test usually
 * installs fault rules first, starts the app, tracks records, then steps frames until the SDK's
 * counters reach the expected state. The emulator and the folders outlive StartApp, so calling it
 * again plays an app restart over the same stored records. Time is split: retry waits run on the
 * manual game clock, while answers take real time.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Paths.h"
#include "sdk/attribution/Attribution.h"
#include "tests/support/RunUntil.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using attribution::AdRevenue;
using attribution::Attribution;
using nlohmann::json;
using tools::testing::EmulatorProcess;

namespace {

AdRevenue Record(double revenue, const std::string& currency = "USD") {
    AdRevenue record("admob_sdk");
    record.SetRevenue(revenue, currency);
    return record;
}

// The collector of the storage emulator and an app that reports to it, each of which the test
// can stop and start again over the same folders.
class AttributionTest : public ::testing::Test {
protected:
    // First member, because the paths below are built from it and it must be destroyed after
    // everything that uses them.
    tools::testing::TempFolder temp;
    fs::path data = temp.Path() / "data";
    fs::path collectorLog = temp.Path() / "collector.jsonl";
    std::unique_ptr<EmulatorProcess> emulator;
    std::unique_ptr<engine::Engine> app;
    Attribution* sdk = nullptr;

    void SetUp() override {
        fs::create_directories(temp.Path() / "storage");
        fs::create_directories(data);
        emulator =
            std::make_unique<EmulatorProcess>(temp.Path() / "storage", temp.Path() / "emulator.log",
                                              std::vector<std::string>{"--collector-log", collectorLog.string()});
    }
    // The app goes before the server it posts to; the folders, held by a member, go after both.
    void TearDown() override {
        app.reset();
        emulator.reset();
    }

    void StartApp(double maxRetrySeconds = 8) {
        // Ends the old engine before the new one is built; assignment alone would have both alive
        // over one outbox for a moment.
        app.reset();
        app = std::make_unique<engine::Engine>(engine::EngineOptions{.clock = engine::ClockKind::Manual});
        app->AddService(std::make_unique<engine::Paths>(engine::Paths{data.string(), temp.Path().string()}));
        auto& http = app->AddService(std::make_unique<engine::net::HttpClient>());
        app->AddFrameHook(engine::FrameStage::Input, [&http] { http.Poll(); });
        // Retry waits start at 1 s and double up to maxRetrySeconds: with 4 they are 1, 2, 4, 4.
        sdk = &Attribution::Start(*app, {emulator->Url() + "/collector/events", "", 1.0, maxRetrySeconds});
    }
    // Frames of 1/60 s of game time, with a real millisecond each for the network.
    bool RunUntil(const std::function<bool()>& condition, double gameSeconds = modshelf::test::ForRealWork.game,
                  double pace = 0) {
        return modshelf::test::RunUntil(
            condition, [&] { app->StepFrames(1); }, [&] { return app->Time(); }, {gameSeconds, pace});
    }
    void AddFault(const json& rule) {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
        // A failure here returns from this helper only; the test is marked failed but its body
        // runs on.
        ASSERT_TRUE(answer && answer->status == 200) << rule.dump();
    }
    void ClearFaults() { httplib::Client("127.0.0.1", emulator->Port()).Delete("/_emulator/faults"); }
    json CollectorStats() {
        auto answer = httplib::Client("127.0.0.1", emulator->Port()).Get("/_emulator/stats");
        // Without an answer the json is null, and looking up a key in it gives null, so a
        // comparison fails instead of crashing.
        return answer ? json::parse(answer->body)["collector"] : json();
    }
    // Each id the collector accepted, with how often it appears in its log.
    std::map<std::string, int> Collected() {
        std::map<std::string, int> ids;
        std::ifstream in(collectorLog);
        for (std::string line; std::getline(in, line);) ++ids[json::parse(line)["id"].get<std::string>()];
        return ids;
    }
    size_t OutboxFiles() {
        size_t n = 0;
        // Not recursive, so records under `rejected` are not counted; throws if the folder does
        // not exist yet.
        for (auto& entry : fs::directory_iterator(data / "attribution-outbox"))
            if (entry.is_regular_file()) ++n;
        return n;
    }
};

TEST_F(AttributionTest, TrackedRecordsReachTheCollectorAndLeaveTheOutbox) {
    StartApp();
    std::string first = sdk->TrackAdRevenue(Record(1.234567));
    std::string second = sdk->TrackAdRevenue(Record(0, "EUR"));
    // No frame has run yet: the records are on disk by the time TrackAdRevenue returns.
    EXPECT_EQ(OutboxFiles(), 2u);
    ASSERT_TRUE(RunUntil([&] { return sdk->DeliveredCount() == 2; }));
    EXPECT_EQ(OutboxFiles(), 0u);

    std::ifstream in(collectorLog);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    json record = json::parse(line);
    EXPECT_EQ(record["id"], first);
    EXPECT_EQ(record["source"], "admob_sdk");
    EXPECT_EQ(record["revenue"].get<double>(), 1.234567);
    EXPECT_EQ(record["currency"], "USD");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(json::parse(line)["id"], second);
}

TEST_F(AttributionTest, RecordsWaitOutAnOutageAndARestartThenArriveOnce) {
    AddFault({{"match", "/collector/events"}, {"status", 503}});
    StartApp();
    std::string id = sdk->TrackAdRevenue(Record(0.5));
    ASSERT_TRUE(RunUntil([&] { return sdk->AttemptCount() >= 3; }));
    EXPECT_EQ(sdk->DeliveredCount(), 0u);
    EXPECT_EQ(OutboxFiles(), 1u) << "a refused post keeps the record";

    StartApp();
    // Checked before any frame, so the one pending record can only come from the folder the first
    // app left.
    EXPECT_EQ(sdk->PendingCount(), 1u);
    ClearFaults();
    ASSERT_TRUE(RunUntil([&] { return sdk->DeliveredCount() == 1; }));
    EXPECT_EQ(OutboxFiles(), 0u);
    EXPECT_EQ(Collected(), (std::map<std::string, int>{{id, 1}}));
}

TEST_F(AttributionTest, RetriesWaitLongerEachTimeUpToTheLimit) {
    AddFault({{"match", "/collector/events"}, {"status", 503}});
    StartApp(4);
    sdk->TrackAdRevenue(Record(1));
    std::vector<double> sentAt;
    // The gaps hold an answer on loopback each: paced at twice real time, a slow answer on a busy
    // machine costs a few frames, not half a second of game time.
    ASSERT_TRUE(RunUntil(
        [&] {
            // Runs once per frame, so each post is dated to the frame in which its attempt was
            // first seen; five posts give four gaps.
            if (sdk->AttemptCount() > sentAt.size()) sentAt.push_back(app->Time());
            return sentAt.size() == 5;
        },
        60, 2));
    // Between two posts: the wait, plus the few frames an answer takes on loopback.
    const double waits[] = {1, 2, 4, 4};
    for (size_t i = 0; i < 4; ++i) {
        double gap = sentAt[i + 1] - sentAt[i];
        EXPECT_GE(gap, waits[i]) << "retry " << i + 1;
        // Half a second is 30 frames, or 0.25 s of real time at pace 2.
        EXPECT_LT(gap, waits[i] + 0.5) << "retry " << i + 1;
    }
}

// A collector's Retry-After holds the next post back when it asks for longer than the backoff;
// a shorter one leaves the backoff as it is.
TEST_F(AttributionTest, RetriesWaitWhatRetryAfterAsksWhenItIsLonger) {
    // Each rule serves one post, in the order added: the first post is told 6 s against a backoff
    // of 1 and waits 6, beyond the 4 s limit; the second is told 0 against a backoff of 2 and
    // waits 2.
    AddFault({{"match", "/collector/events"}, {"retry_after", 6}, {"count", 1}});
    AddFault({{"match", "/collector/events"}, {"retry_after", 0}, {"count", 1}});
    StartApp(4);
    sdk->TrackAdRevenue(Record(1));
    std::vector<double> sentAt;
    ASSERT_TRUE(RunUntil([&] {
        if (sdk->AttemptCount() > sentAt.size()) sentAt.push_back(app->Time());
        return sdk->DeliveredCount() == 1;
    }));
    ASSERT_EQ(sentAt.size(), 3u);
    EXPECT_GE(sentAt[1] - sentAt[0], 6.0);
    EXPECT_LT(sentAt[1] - sentAt[0], 6.5);
    EXPECT_GE(sentAt[2] - sentAt[1], 2.0);  // the backoff, longer than the 0 asked for
    EXPECT_LT(sentAt[2] - sentAt[1], 2.5);
}

TEST_F(AttributionTest, ALostAcknowledgementSendsTheRecordAgainAndTheCollectorCountsItOnce) {
    AddFault({{"match", "/collector/events"}, {"cut_after", 0}, {"count", 1}});
    StartApp();
    std::string id = sdk->TrackAdRevenue(Record(2));
    ASSERT_TRUE(RunUntil([&] { return sdk->DeliveredCount() == 1; }));
    EXPECT_EQ(sdk->AttemptCount(), 2u);
    EXPECT_EQ(Collected(), (std::map<std::string, int>{{id, 1}}));
    // Shows that the first post did arrive and only its answer was lost; had the request itself
    // been lost, the checks above would pass just the same.
    EXPECT_EQ(CollectorStats()["duplicates"], 1);
}

TEST_F(AttributionTest, ARecordTheCollectorRefusesForGoodIsSetAsideWithoutBlockingTheRest) {
    // Unlike a 503, a 400 is final for its record. The count of 1 spends the rule on the first
    // record and lets the second through.
    AddFault({{"match", "/collector/events"}, {"status", 400}, {"count", 1}});
    StartApp();
    std::string refused = sdk->TrackAdRevenue(Record(1));
    std::string next = sdk->TrackAdRevenue(Record(2));
    ASSERT_TRUE(RunUntil([&] { return sdk->DeliveredCount() == 1 && sdk->PendingCount() == 0; }));
    EXPECT_EQ(Collected(), (std::map<std::string, int>{{next, 1}}));
    EXPECT_TRUE(fs::exists(data / "attribution-outbox" / "rejected" / (refused + ".json")));
}

// A child process tracks records as fast as it can and reports each accepted id on a pipe; it is
// killed at an arbitrary moment. Every id it reported must then reach the collector, once.
TEST_F(AttributionTest, AKilledProcessLosesNoAcceptedRecordAndSendsNoneTwice) {
    fs::path outboxFolder = data / "attribution-outbox";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(pipeFds[0]);
        // The child writes through the outbox alone, without an engine or a network, so nothing is
        // delivered before the kill.
        attribution::AdRevenueOutbox outbox(outboxFolder);
        for (int i = 0; i < 100000; ++i) {
            // Add returns before the id is written to the pipe, so an id the parent reads names a
            // record already stored. A write this short is atomic on a pipe, so the kill leaves no
            // half id.
            std::string line = outbox.Add(Record(i / 1000.0)) + "\n";
            if (::write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent's own write end is closed by now, so once the child is dead the second read loop
    // meets end of file instead of waiting forever.
    std::FILE* reported = ::fdopen(pipeFds[0], "r");
    std::set<std::string> accepted;
    char buffer[128];
    while (accepted.size() < 40 && std::fgets(buffer, sizeof buffer, reported))
        accepted.insert(std::string(buffer, std::strcspn(buffer, "\n")));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Ids still in the pipe were reported before the kill and count as accepted.
    while (std::fgets(buffer, sizeof buffer, reported))
        accepted.insert(std::string(buffer, std::strcspn(buffer, "\n")));
    std::fclose(reported);
    ASSERT_GE(accepted.size(), 40u);

    StartApp();
    size_t stored = sdk->PendingCount();
    EXPECT_GE(stored, accepted.size()) << "a record may be stored just before its id was reported, never after";
    ASSERT_TRUE(RunUntil([&] { return sdk->PendingCount() == 0; }));
    EXPECT_EQ(sdk->DeliveredCount(), stored);

    std::map<std::string, int> collected = Collected();
    // Indexing adds a missing id with count 0, so a lost record fails here.
    for (const auto& id : accepted) EXPECT_EQ(collected[id], 1) << id;
    for (const auto& [id, count] : collected) EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(collected.size(), stored);
    EXPECT_EQ(OutboxFiles(), 0u) << "no temporary file is left behind either";
}

}  // namespace
