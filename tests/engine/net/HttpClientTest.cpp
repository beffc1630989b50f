/*
 * Runs HttpClient against a real server on loopback to check connection sharing, queueing, early
 * endings and what is left of requests once their client is gone. Each transfer advances while
 * PollUntil calls Poll on the test's thread, and the handlers answer on the server's threads. What
 * both sides touch is therefore behind a mutex, an atomic or the gate. The fixture starts a new
 * server for each test, and TearDown opens the gate before it stops that server.
 */
#include "engine/net/HttpClient.h"

#include <atomic>
#include <set>

#include <gtest/gtest.h>

#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::PollUntil;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = _server.Http();
        // 300 requests over 3 connections make about 100 on each. A lower limit could let the
        // server close a connection, and its replacement would add another port to the count.
        http.set_keep_alive_max_count(10000);
        http.Get("/n/(\\d+)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(_mutex);
                // Each client connection has its own source port, so the size of this set tells
                // how many connections were opened.
                _remotePorts.insert(request.remote_port);
            }
            response.set_content(request.matches[1], "text/plain");
        });
        http.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            response.set_content("slow", "text/plain");
        });
        // Streams until the client goes away, and records that it noticed.
        http.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // The wait paces the chunks at about 5 ms and ends the stream as soon as the gate
                // opens.
                if (_gate.Wait(std::chrono::milliseconds(5))) return false;
                if (!sink.write("chunk", 5)) {
                    _clientWentAway = true;
                    return false;
                }
                return true;
            });
        });
        _server.Start();
    }

    void TearDown() override {
        _gate.Open();
        // The handlers use fields declared after the server, which are destroyed before it, so the
        // server has to be stopped here and not left to its destructor.
        _server.Stop();
    }

    Gate _gate;
    LoopbackServer _server;
    std::mutex _mutex;
    std::set<int> _remotePorts;
    std::atomic<bool> _clientWentAway = false;
};

TEST_F(HttpClientTest, HundredsOfRequestsShareAFewReusedConnections) {
    HttpClientSettings settings;
    settings.maxConnectionsPerHost = 3;
    HttpClient client(settings);
    std::vector<HttpRequest> requests;
    for (int i = 0; i < 300; ++i) {
        requests.push_back(client.Get(_server.Url("/n/" + std::to_string(i))));
        requests.back().Send();
    }
    // No Poll has run yet, so all 300 count as pending, whether they wait for a connection or not.
    EXPECT_EQ(client.PendingCount(), 300u);
    ASSERT_TRUE(PollUntil(
        client, [&] { return client.PendingCount() == 0; }, std::chrono::seconds(60)));

    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(requests[i].Result(), HttpResult::Success) << i << ": " << requests[i].Error();
        EXPECT_EQ(requests[i].Text(), std::to_string(i));
    }
    std::lock_guard lock(_mutex);
    EXPECT_LE(_remotePorts.size(), 3u);
}

TEST_F(HttpClientTest, QueuedRequestsStartTheirTimeoutsWhenTheyLeaveTheQueue) {
    // Thirty answers of 25 ms one after another take far longer than either timeout.
    HttpClientSettings settings;
    // With one connection the last request waits behind 29 answers, about 725 ms. A 250 ms timeout
    // counted from Send would fail it.
    settings.maxConnectionsPerHost = 1;
    settings.connectTimeout = std::chrono::milliseconds(250);
    settings.totalTimeout = std::chrono::milliseconds(250);
    HttpClient client(settings);
    std::vector<HttpRequest> requests;
    for (int i = 0; i < 30; ++i) {
        requests.push_back(client.Get(_server.Url("/slow")));
        requests.back().Send();
    }
    ASSERT_TRUE(PollUntil(client, [&] { return client.PendingCount() == 0; }));
    for (const HttpRequest& request : requests) EXPECT_EQ(request.Result(), HttpResult::Success) << request.Error();
}

TEST_F(HttpClientTest, ReleaseMidTransferClosesTheConnection) {
    HttpClientSettings settings;
    settings.maxConnectionsPerHost = 1;
    HttpClient client(settings);
    HttpRequest request = client.Get(_server.Url("/endless"));
    HttpRequest queued = client.Get(_server.Url("/endless"));
    request.Send();
    queued.Send();
    // Bytes must have arrived first, so that the release hits a running transfer and not a request
    // still connecting.
    ASSERT_TRUE(PollUntil(client, [&] { return request.BytesReceived() > 0; }));
    request.Release();
    queued.Release();
    // Both requests leave the count at once, without another Poll.
    EXPECT_EQ(client.PendingCount(), 0u);
    // The server notices the closed connection only when a later write fails, so the flag needs
    // some time.
    EXPECT_TRUE(PollUntil(client, [&] { return _clientWentAway.load(); }));
}

TEST_F(HttpClientTest, AbortEndsTheRequestAtOnceAndFreesItsPlace) {
    HttpClientSettings settings;
    settings.maxConnectionsPerHost = 1;
    HttpClient client(settings);
    HttpRequest endless = client.Get(_server.Url("/endless"));
    HttpRequest next = client.Get(_server.Url("/n/7"));
    endless.Send();
    next.Send();
    ASSERT_TRUE(PollUntil(client, [&] { return endless.BytesReceived() > 0; }));
    // The endless transfer holds the only connection, so this request cannot have started.
    EXPECT_FALSE(next.IsDone());

    endless.Abort();
    // No Poll runs between the abort and these checks, so Abort itself must set the result and the
    // error.
    EXPECT_TRUE(endless.IsDone());
    EXPECT_EQ(endless.Result(), HttpResult::ConnectionError);
    EXPECT_EQ(endless.Error(), "Request aborted");
    ASSERT_TRUE(PollUntil(client, [&] { return next.IsDone(); }));
    EXPECT_EQ(next.Text(), "7");
    // Aborting a request that has already ended does nothing and does not throw.
    EXPECT_NO_THROW(endless.Abort());
}

TEST_F(HttpClientTest, RequestsOutliveTheirClientAsConnectionErrors) {
    // Held by pointer so that the test can destroy the client while its requests are still in
    // scope.
    auto client = std::make_unique<HttpClient>();
    HttpRequest sent = client->Get(_server.Url("/endless"));
    HttpRequest unsent = client->Get(_server.Url("/n/1"));
    sent.Send();
    ASSERT_TRUE(PollUntil(*client, [&] { return sent.BytesReceived() > 0; }));
    client.reset();

    EXPECT_TRUE(sent.IsDone());
    EXPECT_EQ(sent.Result(), HttpResult::ConnectionError);
    EXPECT_EQ(sent.Error(), "HTTP client was destroyed");
    // A request that was not sent before the client went away cannot be sent any more.
    EXPECT_THROW(unsent.Send(), std::runtime_error);
    sent.Release();
}

TEST_F(HttpClientTest, RefusesSettingsThatCannotWork) {
    // Starts from the default settings and changes one field, so each case is refused for that
    // field alone.
    auto with = [](auto change) {
        HttpClientSettings settings;
        change(settings);
        return settings;
    };
    const HttpClientSettings refused[] = {
        with([](HttpClientSettings& s) { s.connectTimeout = std::chrono::milliseconds(-1); }),
        with([](HttpClientSettings& s) { s.stallTimeout = std::chrono::seconds(-1); }),
        with([](HttpClientSettings& s) { s.totalTimeout = std::chrono::milliseconds(-1); }),
        with([](HttpClientSettings& s) { s.maxConnectionsPerHost = 0; }),
        with([](HttpClientSettings& s) { s.maxRedirects = -1; }),
    };
    for (const HttpClientSettings& settings : refused) EXPECT_THROW(HttpClient{settings}, std::invalid_argument);
}

}  // namespace
}  // namespace engine::net
