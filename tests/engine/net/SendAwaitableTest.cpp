#include "engine/net/HttpClient.h"

#include <coroutine>
#include <filesystem>
#include <fstream>
#include <exception>

#include <gtest/gtest.h>

#include "engine/core/Awaitables.h"
#include "engine/core/Behaviour.h"
#include "engine/core/DiskWriter.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::PollUntil;
using testing::TempFolder;

// The least a coroutine needs to await requests: starts at once, owns its frame.
class Routine {
public:
    struct promise_type {
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() { return {}; }
        // Staying suspended at the end keeps the frame alive, so IsFinished can ask done() and
        // Destroy can free it. Without this the frame would free itself and leave _handle
        // dangling.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Routine(std::coroutine_handle<promise_type> handle) : _handle(handle) {}
    // The source is left with an empty handle, so only one of the two destructors frees the frame.
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    ~Routine() { Destroy(); }
    void Destroy() {
        // The handle is emptied before the frame is destroyed, so the destructor does nothing
        // after a test has called Destroy itself. Destroying a suspended frame also destroys the
        // coroutine's locals, such as its HttpRequest.
        if (_handle) std::exchange(_handle, {}).destroy();
    }
    bool IsFinished() const { return _handle && _handle.done(); }

private:
    std::coroutine_handle<promise_type> _handle;
};

class SendAwaitableTest : public ::testing::Test {
protected:
    void SetUp() override {
        _server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        // Keeps a request unanswered until the test opens the gate, or until the gate's default
        // limit of 20 seconds runs out.
        _server.Http().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            _gate.Wait();
            response.set_content("late", "text/plain");
        });
        _server.Start();
    }

    void TearDown() override {
        // The gate has to open before the server stops, since a handler may still be waiting in
        // /held, as after the abort test.
        _gate.Open();
        _server.Stop();
    }

    // Polls as the frame loop does, noting when the poll is running.
    void Frame(HttpClient& client) {
        _insidePoll = true;
        client.Poll();
        _insidePoll = false;
    }

    bool FramesUntil(HttpClient& client, const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first poll, so one that already holds runs no frame
        // at all.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Frame(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Fetches /hello in a request of its own frame and notes "resumed" once its awaiter resumes.
    Routine FetchHello(HttpClient& client) {
        HttpRequest request = client.Get(_server.Url("/hello"));
        co_await request.Send();
        _events.push_back("resumed");
    }

    // Declared before _server and therefore destroyed after it, because the /held handler uses the
    // gate from a server thread.
    Gate _gate;
    LoopbackServer _server;
    bool _insidePoll = false;
    std::vector<std::string> _events;
};

TEST_F(SendAwaitableTest, AwaiterResumesInsidePollWithTheOutcomeReadable) {
    HttpClient client;
    // The lambda needs a name that outlives the routine: the coroutine reaches its captures
    // through the closure object, and a temporary one would be gone by the time it resumes.
    auto fetch = [&]() -> Routine {
        HttpRequest request = client.Get(_server.Url("/hello"));
        _events.push_back("sending");
        HttpResult result = co_await request.Send();
        _events.push_back(std::string(_insidePoll ? "in poll" : "outside poll") + " " +
                          std::to_string(static_cast<int>(result)) + " " + std::to_string(request.StatusCode()) + " " +
                          request.Text());
        // A second request from the resumed coroutine runs like the first.
        HttpRequest second = client.Get(_server.Url("/hello"));
        co_await second.Send();
        _events.push_back("second " + second.Text());
    };
    Routine routine = fetch();
    // The routine ran up to the co_await within the call and is now suspended, so only its first
    // event exists.
    EXPECT_EQ(_events, std::vector<std::string>{"sending"});
    ASSERT_TRUE(FramesUntil(client, [&] { return routine.IsFinished(); }));
    const std::string success = std::to_string(static_cast<int>(HttpResult::Success));
    EXPECT_EQ(_events, (std::vector<std::string>{"sending", "in poll " + success + " 200 hello", "second hello"}));
}

TEST_F(SendAwaitableTest, RequestDoneAtSendDoesNotSuspend) {
    HttpClient client;
    TempFolder folder;
    auto fetch = [&]() -> Routine {
        HttpRequest request = client.Get(_server.Url("/hello"));
        // The folder "absent" is not there, so the target file cannot be created and the request
        // fails before anything is sent.
        request.SaveBodyTo(folder.Path() / "absent" / "file");
        HttpResult result = co_await request.Send();
        _events.push_back(result == HttpResult::ConnectionError ? "failed at once" : "other");
    };
    Routine routine = fetch();
    // No frame has run by now, so a finished routine proves that co_await went straight on with
    // the result.
    EXPECT_TRUE(routine.IsFinished());
    EXPECT_EQ(_events, std::vector<std::string>{"failed at once"});
}

TEST_F(SendAwaitableTest, AbortResumesTheAwaiterAtTheNextPoll) {
    HttpClient client;
    // The request lives in the test rather than in the coroutine, so that the test can abort it
    // while the routine waits.
    HttpRequest request = client.Get(_server.Url("/held"));
    auto wait = [&]() -> Routine {
        HttpResult result = co_await request.Send();
        _events.push_back(std::string(_insidePoll ? "in poll " : "outside poll ") +
                          (result == HttpResult::ConnectionError ? request.Error() : "?"));
    };
    Routine routine = wait();
    Frame(client);
    request.Abort();
    // Abort itself resumes nothing. The caller is not re-entered by the routine, which gets its
    // outcome in the following poll.
    EXPECT_TRUE(_events.empty());
    Frame(client);
    EXPECT_EQ(_events, std::vector<std::string>{"in poll Request aborted"});
}

TEST_F(SendAwaitableTest, DestroyedAwaiterIsNeverResumed) {
    HttpClient client;
    Routine routine = FetchHello(client);
    // The frame owns the request: destroying it releases the request with the awaiter still stored.
    routine.Destroy();
    HttpRequest witness = client.Get(_server.Url("/hello"));
    witness.Send();
    ASSERT_TRUE(FramesUntil(client, [&] { return witness.IsDone(); }));
    for (int i = 0; i < 10; ++i) Frame(client);
    EXPECT_TRUE(_events.empty());
}

TEST_F(SendAwaitableTest, AwaiterMayDestroyTheClientThatResumedIt) {
    auto client = std::make_unique<HttpClient>();
    HttpRequest first = client->Get(_server.Url("/hello"));
    HttpRequest second = client->Get(_server.Url("/hello"));
    auto wait = [&](HttpRequest& request) -> Routine {
        co_await request.Send();
        _events.push_back("resumed " + request.Text());
        // This deletes the client while its own Poll is still on the call stack, so Poll must not
        // touch its members after the resume. The text is read before this, and the requests are
        // locals of the test that outlive the client.
        client.reset();
    };
    Routine a = wait(first);
    Routine b = wait(second);
    ASSERT_TRUE(PollUntil(*client, [&] { return !_events.empty(); }));
    EXPECT_EQ(client, nullptr);
    // One event and not two: the other routine stays suspended even if its request completed too,
    // and its frame is freed by its destructor.
    EXPECT_EQ(_events, std::vector<std::string>{"resumed hello"});
}

}  // namespace
}  // namespace engine::net

namespace engine::net {
namespace {

// Between frames the frame loop lets transfers move on; their awaiters still resume inside a
// frame's Poll, never in the wait.
TEST_F(SendAwaitableTest, WaitForActivityCompletesTransfersButLeavesTheResumeToPoll) {
    HttpClient client;
    EXPECT_FALSE(client.WaitForActivity(std::chrono::milliseconds(50))) << "nothing running returns at once";
    HttpRequest* sent = nullptr;
    auto fetch = [&]() -> Routine {
        HttpRequest request = client.Get(_server.Url("/hello"));
        sent = &request;
        co_await request.Send();
        _events.push_back(_insidePoll ? "in poll" : "outside poll");
    };
    Routine routine = fetch();
    EXPECT_TRUE(client.HasRunningTransfers()) << "a sent request goes out at once";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client.WaitForActivity(std::chrono::milliseconds(20)))
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the transfer never finished";
    EXPECT_TRUE(sent->IsDone());
    EXPECT_EQ(sent->Text(), "hello");
    EXPECT_TRUE(_events.empty());
    // The finished transfer was reported once; while its awaiter waits for the next frame, a
    // wait sleeps its time out instead of returning at once, over and over, until that frame.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.WaitForActivity(std::chrono::milliseconds(30), std::span<const int>{}));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_FALSE(client.WaitForActivity(std::chrono::milliseconds(1)));
    EXPECT_TRUE(_events.empty());
    Frame(client);
    EXPECT_EQ(_events, std::vector<std::string>{"in poll"});
    EXPECT_TRUE(routine.IsFinished());
}

// A transfer that finished and resumed its awaiter inside a frame is no news to the wait after
// it, which would otherwise bring the next frame forward for nothing.
TEST_F(SendAwaitableTest, AnAwaiterResumedInAFrameIsNoNewsToTheNextWait) {
    HttpClient client;
    Routine routine = FetchHello(client);
    ASSERT_TRUE(FramesUntil(client, [&] { return !_events.empty(); }));
    EXPECT_FALSE(client.WaitForActivity(std::chrono::milliseconds(1), std::span<const int>{}));
}

// Sends a request from an engine routine and publishes a pointer to it, so a test can watch the
// request from outside. The pointer is good only while the routine's frame exists.
class Fetcher : public Behaviour {
public:
    std::vector<std::string>* events = nullptr;
    HttpRequest* request = nullptr;
    std::string url;
    void Start() override { StartRoutine(Fetch()); }
    ::engine::Routine Fetch() {
        // The return type above is written in full because the plain name Routine would find the
        // small test class of this namespace.
        HttpRequest held = GetEngine().GetService<HttpClient>().Get(url);
        request = &held;
        co_await held.Send();
        events->push_back("resumed");
    }
};

// A routine stopped while its request was out (its object destroyed) is not resumed when the
// request completes in the same frame, before its frames are freed.
TEST_F(SendAwaitableTest, ARoutineStoppedWhileItsRequestRunsIsNotResumed) {
    Engine engine(EngineOptions{ClockKind::Manual});
    auto& client = engine.AddService(std::make_unique<HttpClient>());
    Object& object = engine.CreateObject("Fetcher");
    auto& fetcher = object.AddComponent<Fetcher>();
    fetcher.events = &_events;
    fetcher.url = _server.Url("/held");
    engine.StepFrames(1);
    ASSERT_NE(fetcher.request, nullptr);
    // Copied out before Destroy, after which the component should no longer be read.
    HttpRequest* request = fetcher.request;
    engine.Destroy(object);
    _gate.Open();
    // Polls the client directly and steps no engine frame, so the stopped routine's frame, which
    // holds the request, is still there to be asked. After the engine steps below the pointer is
    // not used again.
    ASSERT_TRUE(FramesUntil(client, [&] { return request->IsDone(); }));
    EXPECT_TRUE(_events.empty());
    engine.StepFrames(2);
    EXPECT_TRUE(_events.empty());
}

}  // namespace
}  // namespace engine::net

namespace engine::net {
namespace {

// With a writer, a download's file is flushed and renamed off the main thread: the request is
// done, and its awaiter resumed, only once that completed and its outcome was handed back. An
// awaiter resumed with the transfer collected but the file not yet in place would read neither
// success nor an error.
TEST_F(SendAwaitableTest, ADownloadIntoAFileIsDoneOnlyOnceItsFileIsDurable) {
    DiskWriter writer;
    HttpClientSettings settings;
    settings.writer = &writer;
    HttpClient client(settings);
    TempFolder folder;
    const auto file = folder.Path() / "hello.txt";
    HttpRequest request = client.Get(_server.Url("/hello"));
    request.SaveBodyTo(file);
    auto fetch = [&]() -> Routine {
        const HttpResult result = co_await request.Send();
        _events.push_back(
            std::string(_insidePoll ? "in poll: " : "outside poll: ") +
            (result == HttpResult::Success && request.IsDone() && std::filesystem::exists(file) ? "done" : "not done"));
    };
    Routine routine = fetch();
    ASSERT_TRUE(FramesUntil(client, [&] { return client.HasRunningTransfers() == false; }));
    Frame(client);
    EXPECT_FALSE(request.IsDone());
    EXPECT_TRUE(_events.empty()) << "the awaiter resumed before the file was on disk";
    EXPECT_EQ(client.PendingCount(), 1u) << "a download being made durable is still pending";
    writer.Drain();
    EXPECT_FALSE(request.IsDone()) << "the outcome reaches the main thread only when handed back";
    writer.DeliverCompletions();
    EXPECT_TRUE(request.IsDone());
    EXPECT_EQ(request.Result(), HttpResult::Success);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "hello");
    EXPECT_TRUE(_events.empty()) << "awaiters resume inside Poll";
    Frame(client);
    Frame(client);
    EXPECT_EQ(_events, std::vector<std::string>{"in poll: done"});
}

}  // namespace
}  // namespace engine::net
