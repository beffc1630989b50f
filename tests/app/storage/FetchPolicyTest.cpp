/*
 * Drives real downloads through Fetch against two local services, an in-process server that
 * misbehaves on command and the emulator process, and checks how each download ends. The fixture
 * points the app's settings at one of them, starts a coroutine on the engine and steps the runtime
 * until the shared outcome reports done. The first test crosses a table of misbehaviours with
 * three download policies and compares the failure, the request counts and the game time. The
 * second runs the catalogue component itself and looks at what the user is shown. Test thread and
 * server threads share only atomics.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/StorageFetch.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using modshelf::test::TestRuntime;
using tools::testing::EmulatorProcess;

namespace {

// Served by the hostile server and written into the emulator's storage, so one comparison fits
// both. Its 16 bytes must stay longer than the 4 after which the emulator's cut and stall rules
// act.
const std::string kBody = "the file's bytes";

// How the hostile server misbehaves on the download endpoint (or its token endpoint).
enum class Trick {
    None,
    RefuseOnce,    // 401 to the first download, then the file
    RefuseAlways,  // 401 to every download
    BusyOnce,      // 429 with Retry-After: 2 to the first download, then the file
    BusyAlways,    // 503 to every download
    Stall,         // headers, then nothing
    Endless,       // a body that never ends (the storage record announces 1000 bytes)
    Short,         // a body shorter than its announced length
    AwayToOther,   // 307 to another host, which answers with the file
    TokenAway,     // the token endpoint answers 307 to another host
};

// A small storage service of the tests' own that answers as told, and a second host that
// redirects land on.
class HostileServer {
public:
    // Handlers are registered and both ports bound before the listening threads start, so
    // OtherUrl() is already valid when a request arrives. The constructor returns only once both
    // servers report running, so the destructor never stops one that has not begun to listen.
    HostileServer() {
        _main.set_tcp_nodelay(true);
        // Counted before the trick is looked at, so a redirected token request still shows up as
        // one.
        _main.Post("/oauth2/token", [this](const httplib::Request&, httplib::Response& response) {
            ++tokens;
            if (trick == Trick::TokenAway) {
                response.status = 307;
                response.set_header("Location", OtherUrl() + "/oauth2/token");
                return;
            }
            // Each answer carries a new token (token-1, token-2) valid for 14400 seconds, four
            // hours. A second token request within a run therefore comes from a refused token, not
            // from an expired one.
            response.set_content(
                R"({"access_token": "token-)" + std::to_string(tokens.load()) + R"(", "expires_in": 14400})",
                "application/json");
        });
        // The incremented count is passed on as the request's own number, starting at 1, so the
        // "once" tricks know the first download.
        _main.Get("/2/files/download",
                  [this](const httplib::Request&, httplib::Response& response) { Answer(++downloads, response); });
        // A tripwire: the count must stay 0, since reaching this handler means the client took its
        // credentials along a redirect.
        _other.Post("/oauth2/token", [this](const httplib::Request&, httplib::Response& response) {
            ++otherTokens;
            response.status = 400;
        });
        _other.Get("/landing", [this](const httplib::Request& request, httplib::Response& response) {
            ++landings;
            landedWithAuthorization = request.has_header("Authorization");
            response.set_content(kBody, "application/octet-stream");
        });
        _mainPort = _main.bind_to_any_port("127.0.0.1");
        _otherPort = _other.bind_to_any_port("127.0.0.1");
        _threads.emplace_back([this] { _main.listen_after_bind(); });
        _threads.emplace_back([this] { _other.listen_after_bind(); });
        while (!_main.is_running() || !_other.is_running()) std::this_thread::yield();
    }
    ~HostileServer() {
        // Set before stop(), because the stalled and endless bodies poll it. Otherwise a stalled
        // one could hold up the joins below for as long as five seconds.
        stopping = true;
        _main.stop();
        _other.stop();
        for (auto& thread : _threads) thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_mainPort); }
    std::string OtherUrl() const { return "http://127.0.0.1:" + std::to_string(_otherPort); }

    std::atomic<Trick> trick = Trick::None;
    // Atomic because handlers change them on server threads while the test thread resets and reads
    // them.
    std::atomic<int> tokens = 0, downloads = 0, landings = 0, otherTokens = 0;
    std::atomic<bool> landedWithAuthorization = false;
    std::atomic<bool> stopping = false;

private:
    // Cases that return have written their whole answer; cases that break fall through to the good
    // file at the end. With RefuseOnce, nth 1 returns a 401 and nth 2 breaks out and gets the
    // file.
    void Answer(int nth, httplib::Response& response) {
        response.set_header("Dropbox-API-Result", R"({"size": )" + std::to_string(kBody.size()) + "}");
        switch (trick.load()) {
            case Trick::RefuseOnce:
            case Trick::RefuseAlways:
                if (trick == Trick::RefuseAlways || nth == 1) {
                    response.status = 401;
                    response.set_content(R"({"error_summary": "expired_access_token/.."})", "application/json");
                    return;
                }
                break;
            case Trick::BusyOnce:
                if (nth == 1) {
                    response.status = 429;
                    response.set_header("Retry-After", "2");
                    return;
                }
                break;
            case Trick::BusyAlways:
                response.status = 503;
                return;
            case Trick::Stall:
                // Announces 1000 bytes and sends none. The wait lasts at most 500 x 10 ms, far
                // beyond the 300 ms stall timeout the tests set, and ends early when the client
                // hangs up or the server stops. Returning false abandons the body.
                response.set_content_provider(1000, "application/octet-stream",
                                              [this](size_t, size_t, httplib::DataSink& sink) {
                                                  for (int i = 0; i < 500 && !stopping && sink.is_writable(); ++i)
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                                  return false;
                                              });
                return;
            case Trick::Endless:
                response.set_header("Dropbox-API-Result", R"({"size": 1000})");
                // A chunked answer carries no Content-Length, so the client can notice the excess
                // only by counting what arrives.
                response.set_chunked_content_provider("application/octet-stream",
                                                      [this](size_t, httplib::DataSink& sink) {
                                                          // One chunk of 65536 bytes already exceeds the 1000
                                                          // announced. A failed write, once the client has
                                                          // gone, ends the loop.
                                                          static const std::string chunk(64 * 1024, 'x');
                                                          return !stopping && sink.write(chunk.data(), chunk.size());
                                                      });
                return;
            case Trick::Short:
                // Announces 116 bytes, sends 16 and gives up, so the client sees the body end
                // early.
                response.set_content_provider(kBody.size() + 100, "application/octet-stream",
                                              [](size_t, size_t, httplib::DataSink& sink) {
                                                  sink.write(kBody.data(), kBody.size());
                                                  return false;
                                              });
                return;
            case Trick::AwayToOther:
                // The other host differs only in its port, so this also checks that a change of
                // port alone is enough to drop the Authorization header.
                response.status = 307;
                response.set_header("Location", OtherUrl() + "/landing");
                return;
            default:
                break;
        }
        response.set_content(kBody, "application/octet-stream");
    }

    httplib::Server _main, _other;
    int _mainPort = 0, _otherPort = 0;
    std::vector<std::thread> _threads;
};

// One kind of download: its policy, and whether its body goes to a file.
struct Kind {
    // Also the key under which the test looks up the path to fetch.
    const char* name;
    FetchPolicy policy;
    bool toFile;
};

// Once done is true, exactly one of result and error is set. An exception other than StorageError
// would skip done, and the waiting test would then fail on its RunUntil.
struct Outcome {
    bool done = false;
    std::optional<FetchResult> result;
    std::optional<StorageError> error;
};

// Policy and request are taken by value because the coroutine outlives the call that starts it.
// The shared outcome stays valid even if the test returns early on a failed assertion.
engine::Task<> RunFetch(engine::Engine& engine, FetchPolicy policy, FetchRequest request,
                        std::shared_ptr<Outcome> outcome) {
    try {
        outcome->result = co_await Fetch(engine, std::move(policy), std::move(request));
    } catch (const StorageError& e) {
        outcome->error = e;
    }
    outcome->done = true;
}

class FetchPolicyTest : public ::testing::Test {
protected:
    TestRuntime t;
    engine::Engine& engine = t.Engine();

    void SetUp() override { DropboxHelper::ResetForTests(); }
    void TearDown() override { t.runtime.reset(); }

    // Both bases get the same address, as each server answers token and download requests alike.
    // Call it before starting a fetch.
    void PointAt(const std::string& base) {
        auto& s = t.runtime->GetSettings();
        s.Set("AppKey", tools::testing::AppKey);
        s.Set("AppSecret", tools::testing::AppSecret);
        s.Set("RefreshToken", tools::testing::RefreshToken);
        s.Set("ApiBase", base);
        s.Set("ContentBase", base);
    }

    // The three kinds with their own policies; all ask up to three times here (the catalogue's
    // caller asks for ever itself) and give up on a stall sooner, so that the table runs quickly.
    static std::vector<Kind> Kinds() {
        std::vector<Kind> kinds = {{"catalogue", FetchPolicy::Catalogue(), false},
                                   {"picture", FetchPolicy::Picture(), false},
                                   {"mod", FetchPolicy::ModFile(), true}};
        for (Kind& kind : kinds) {
            // The 3 expected in the table for busy, stalled and cut-off downloads is this cap;
            // change them together.
            kind.policy.maxRequests = 3;
            // Well below the two seconds of Retry-After, so a single retry that ignored the header
            // would come too early for the 2.0 second rows.
            kind.policy.firstRetryDelay = 0.25;
            // Must stay shorter than the stalls both servers produce (about 5 seconds), or the
            // connection would end first and the failure would not be a stall.
            kind.policy.stallTimeout = std::chrono::milliseconds(300);
        }
        return kinds;
    }

    // Only starts the fetch; the caller has to run the engine until done is set. The target name
    // is the one Received() reads back.
    std::shared_ptr<Outcome> Start(const Kind& kind, const std::string& path) {
        FetchRequest request = StorageFile(path);
        if (kind.toFile) request.saveTo = (t.folders.data / "mod.zip").string();
        auto outcome = std::make_shared<Outcome>();
        engine.StartTask(RunFetch(engine, kind.policy, std::move(request), outcome));
        return outcome;
    }

    // Needs a successful outcome: for kinds kept in memory it dereferences result without
    // checking.
    std::string Received(const Kind& kind, const Outcome& outcome) {
        if (!kind.toFile) return std::string(outcome.result->body.begin(), outcome.result->body.end());
        std::ifstream in(t.folders.data / "mod.zip", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

// Whoever asks, a download that meets a refused token, a busy service, a stall, an endless
// or short answer or a redirect ends the same way, and leaves no partial file behind.
TEST_F(FetchPolicyTest, EveryKindOfDownloadMeetsEachMisbehaviourTheSameWay) {
    HostileServer hostile;
    const fs::path storage = t.folders.root / "storage";
    for (const char* file : {"catalogue/mods.json", "pictures/a.png", "mods/m.zip"}) {
        fs::create_directories((storage / file).parent_path());
        // The temporary stream closes at the end of the statement, so each file is complete before
        // the emulator starts.
        std::ofstream(storage / file, std::ios::binary) << kBody;
    }
    EmulatorProcess emulator(storage, t.folders.root / "emulator.log");

    struct Row {
        const char* name;
        // Either a trick of the hostile server or a fault rule of the emulator.
        Trick trick;
        // Null selects the hostile server, anything else the emulator, both when pointing the
        // settings and when checking the counts.
        nlohmann::json fault;
        std::optional<StorageFailure> failure;  // none: the file arrives whole
        int requests;                           // download requests made
        int tokens;                             // token requests made
        double atLeastSeconds;                  // game time the fetch takes at least
    };
    // The counts tell the policies' decisions apart. A refusal is answered with one new token and
    // one more download, so a lasting 401 ends at 2 and 2, short of the cap of 3. Busy, stalled
    // and cut-off downloads use all 3 requests on one token. Too large a body is not asked for
    // again, and a redirected token request ends the fetch before any download.
    const std::vector<Row> rows = {
        {"401 once, hostile", Trick::RefuseOnce, nullptr, std::nullopt, 2, 2, 0},
        {"401 always, hostile", Trick::RefuseAlways, nullptr, StorageFailure::Refused, 2, 2, 0},
        {"429 with Retry-After, hostile", Trick::BusyOnce, nullptr, std::nullopt, 2, 1, 2.0},
        {"5xx, hostile", Trick::BusyAlways, nullptr, StorageFailure::Busy, 3, 1, 0},
        {"stall, hostile", Trick::Stall, nullptr, StorageFailure::Stalled, 3, 1, 0},
        {"endless body, hostile", Trick::Endless, nullptr, StorageFailure::TooLarge, 1, 1, 0},
        {"short body, hostile", Trick::Short, nullptr, StorageFailure::CutOff, 3, 1, 0},
        {"redirect to another host, hostile", Trick::AwayToOther, nullptr, std::nullopt, 1, 1, 0},
        {"token endpoint redirects, hostile", Trick::TokenAway, nullptr, StorageFailure::Damaged, 0, 1, 0},
        {"401 once, emulator", Trick::None, {{"status", 401}, {"count", 1}}, std::nullopt, 2, 2, 0},
        {"429 with Retry-After, emulator", Trick::None, {{"retry_after", 2}, {"count", 1}}, std::nullopt, 2, 1, 2.0},
        {"5xx, emulator", Trick::None, {{"status", 500}}, StorageFailure::Busy, 3, 1, 0},
        {"stall, emulator", Trick::None, {{"cut_after", 4}, {"stall_ms", 5000}}, StorageFailure::Stalled, 3, 1, 0},
        {"cut body, emulator", Trick::None, {{"cut_after", 4}}, StorageFailure::CutOff, 3, 1, 0},
    };
    const std::map<std::string, std::string> paths = {
        {"catalogue", "catalogue/mods.json"}, {"picture", "pictures/a.png"}, {"mod", "mods/m.zip"}};
    for (const Row& row : rows) {
        for (const Kind& kind : Kinds()) {
            SCOPED_TRACE(std::string(row.name) + ", " + kind.name);
            // Every run expects its own first token request, so nothing obtained in an earlier run
            // may carry over.
            DropboxHelper::ResetForTests();
            // A file left by an earlier row has the same content and would let Received() pass
            // without a download.
            fs::remove(t.folders.data / "mod.zip");
            const std::string path = paths.at(kind.name);
            httplib::Client control("127.0.0.1", emulator.Port());
            // Drops the rule posted for an earlier run, so that it cannot act on this one.
            control.Delete("/_emulator/faults");
            auto emulatorStats = [&] {
                return nlohmann::json::parse(control.Get("/_emulator/stats")->body)["requests"];
            };
            // The emulator keeps counting across runs, so its checks compare the difference from
            // this snapshot, while the hostile server's counters are simply zeroed.
            const nlohmann::json before = emulatorStats();
            hostile.trick = row.trick;
            hostile.tokens = hostile.downloads = hostile.landings = hostile.otherTokens = 0;
            if (row.fault.is_null()) {
                PointAt(hostile.Url());
            } else {
                PointAt(emulator.Url());
                nlohmann::json rule = row.fault;
                // Limited to the file's path, so the fault does not hit the token endpoint.
                rule["match"] = "/" + path;
                ASSERT_EQ(control.Post("/_emulator/faults", rule.dump(), "application/json")->status, 200);
            }

            // Read from the engine's clock in nanoseconds and turned into seconds, the unit of
            // atLeastSeconds.
            const double startedAt = static_cast<double>(engine.TimeNanos()) / 1e9;
            auto outcome = Start(kind, path);
            ASSERT_TRUE(t.RunUntil([&] { return outcome->done; }));
            const double took = static_cast<double>(engine.TimeNanos()) / 1e9 - startedAt;

            if (row.failure) {
                ASSERT_TRUE(outcome->error) << "the download succeeded";
                EXPECT_EQ(outcome->error->failure, *row.failure) << outcome->error->what();
            } else {
                // The message is evaluated only when the assertion fails, and a finished outcome
                // without a result has an error to read.
                ASSERT_TRUE(outcome->result) << outcome->error->what();
                EXPECT_EQ(Received(kind, *outcome), kBody);
            }
            if (kind.toFile) {
                // Only the whole file, never a part of one.
                for (const auto& entry : fs::directory_iterator(t.folders.data))
                    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
            }
            EXPECT_GE(took, row.atLeastSeconds);
            if (row.fault.is_null()) {
                EXPECT_EQ(hostile.downloads.load(), row.requests);
                EXPECT_EQ(hostile.tokens.load(), row.tokens);
                // Credentials never follow a redirect: the token request follows none, and a
                // download lands at the other host without its Authorization header.
                EXPECT_EQ(hostile.otherTokens.load(), 0);
                if (row.trick == Trick::AwayToOther) {
                    EXPECT_EQ(hostile.landings.load(), 1);
                    EXPECT_FALSE(hostile.landedWithAuthorization.load());
                }
            } else {
                const nlohmann::json after = emulatorStats();
                // A path not requested yet may have no entry in the statistics, which counts as 0.
                EXPECT_EQ(after.value("/" + path, 0) - before.value("/" + path, 0), row.requests);
                EXPECT_EQ(after.value("/oauth2/token", 0) - before.value("/oauth2/token", 0), row.tokens);
            }
        }
    }
    // The refresh token never reached the log, nor the token endpoint's answers.
    EXPECT_FALSE(t.capture->Contains(tools::testing::RefreshToken));
}

// An endless catalogue ends with a reason the user reads on the loading screen, and the app
// never holds more of it than the catalogue's cap.
TEST_F(FetchPolicyTest, AnEndlessCatalogueIsRefusedAndTheUserIsToldWhy) {
    HostileServer hostile;
    hostile.trick = Trick::Endless;
    PointAt(hostile.Url());
    // The event is reached through a static call, so listeners from elsewhere in the process could
    // still be attached.
    JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
    engine::Object& root = engine.CreateObject("Main");
    engine::Object& allUi = root.CreateChild("AllUI");
    // Starts hidden, so the check at the end shows that the failed download did not reveal it.
    allUi.SetActive(false);
    auto& reason = root.CreateChild("Failure").AddComponent<engine::ui::Text>();
    auto& download = root.AddComponent<JsonDropBoxDownload>();
    // Both references are set before the engine is stepped, so they are in place when the download
    // fails.
    download.allUIObj = &allUi;
    download.failureText = &reason;
    // This ends only because an oversized answer is final: the catalogue otherwise keeps asking,
    // and no reason would ever appear.
    ASSERT_TRUE(t.RunUntil([&] { return !download.FailureReason().empty(); }));
    EXPECT_EQ(download.FailureReason(), "The mod library sent more than the app can take");
    EXPECT_EQ(reason.GetText(), download.FailureReason());
    EXPECT_FALSE(allUi.ActiveSelf());
    // Nothing of the refused catalogue may be left on disk under this name.
    EXPECT_FALSE(fs::exists(t.folders.data / "QuillJsonFile"));
}
