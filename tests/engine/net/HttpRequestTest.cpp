/*
 * Follows single requests from creation to their end against a loopback server that has one route
 * for each behaviour. Most tests create a client, prepare and send a request, pass it to Finish,
 * which polls until it is done, and then read the result, the status, the error and the body. The
 * capture route stores what the server received, and tests read those fields only after the
 * request has ended. Two routes wait at the gate, which a test or TearDown opens. Other tests
 * cover calls that must throw, such as bad URLs, bad headers and use after release.
 */
#include "engine/net/HttpClient.h"

#include <gtest/gtest.h>

#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::PollUntil;

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = _server.Http();
        http.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            std::string body;
            // Writes each header as name=[value]; or name=absent; so that a missing header differs
            // from an empty one and the brackets show stray spaces.
            for (const char* name : {"X-One", "X-Absent", "User-Agent"})
                body += std::string(name) + "=" +
                        (request.has_header(name) ? "[" + request.get_header_value(name) + "]" : "absent") + ";";
            response.set_header("X-Reply", "a");
            response.set_header("X-Multi", "1");
            // Adds a second line with the same name and does not replace the first, so the client
            // has two values to combine.
            response.set_header("X-Multi", "2");
            response.set_content(body, "text/plain");
        });
        http.Post("/capture", [this](const httplib::Request& request, httplib::Response& response) {
            _capturedBody = request.body;
            _capturedType = request.get_header_value("Content-Type");
            _capturedParams.clear();
            // The server parses a url-encoded body into these parameters, which gives the test a
            // second decoder to compare with.
            for (const auto& [name, value] : request.params) _capturedParams.emplace_back(name, value);
            response.set_content("ok", "text/plain");
        });
        http.Get("/status/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("body of " + std::string(request.matches[1]), "text/plain");
        });
        http.Get("/short", [](const httplib::Request&, httplib::Response& response) {
            // Announces 100 bytes but sends 50 and stops, so the Content-Length is not met.
            response.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write(std::string(50, 'x').data(), 50);
                return false;
            });
        });
        http.Get("/cut-chunked", [](const httplib::Request&, httplib::Response& response) {
            // Sends one chunk and stops without the closing empty chunk. No length was announced,
            // so the missing end is the only sign that the body is incomplete.
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                sink.write("partial", 7);
                return false;
            });
        });
        // Sends a little, then holds the rest back until the gate opens.
        http.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(1000, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call has offset 0 and sends 100 bytes. The next waits and then sends
                // 900, which completes the announced 1000.
                if (offset == 0) return sink.write(std::string(100, 'a').data(), 100);
                _gate.Wait();
                return sink.write(std::string(900, 'b').data(), 900);
            });
        });
        // A byte every 20 ms, forever: never stalls, never ends.
        http.Get("/dribble", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // Wait returns false when the 20 ms pass with the gate shut, which is the normal
                // case here. True means the test is over and ends the stream.
                if (_gate.Wait(std::chrono::milliseconds(20))) return false;
                return sink.write("d", 1);
            });
        });
        http.Get("/moved",
                 [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/echo"); });
        http.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/passwd");
        });
        _server.Start();
    }

    void TearDown() override {
        // Handlers waiting at the gate have to return first, or they would hold up Stop while it
        // joins the server's thread.
        _gate.Open();
        _server.Stop();
    }

    // A fatal assertion leaves only this function, so after a timeout the calling test goes on
    // with a request that is not done.
    void Finish(HttpClient& client, HttpRequest& request) {
        ASSERT_TRUE(PollUntil(client, [&] { return request.IsDone(); })) << "watchdog: " << request.Url();
    }

    Gate _gate;
    LoopbackServer _server;
    std::string _capturedBody;
    std::string _capturedType;
    std::vector<std::pair<std::string, std::string>> _capturedParams;
};

TEST_F(HttpRequestTest, GetSendsItsHeadersAndReadsTheAnswer) {
    HttpClient client;
    HttpRequest request = client.Get(_server.Url("/echo"));
    request.SetHeader("X-One", "first");
    // Header names are compared without regard to case, so this replaces the first value and the
    // server sees only "second".
    request.SetHeader("x-one", "second");
    request.SetHeader("User-Agent", "tester");
    // A request that has not been sent already reads as in progress.
    EXPECT_FALSE(request.IsDone());
    EXPECT_EQ(request.Result(), HttpResult::InProgress);
    request.Send();
    Finish(client, request);

    EXPECT_EQ(request.Result(), HttpResult::Success);
    EXPECT_EQ(request.StatusCode(), 200);
    EXPECT_EQ(request.Error(), "");
    EXPECT_EQ(request.Url(), _server.Url("/echo"));
    const std::string expected = "X-One=[second];X-Absent=absent;User-Agent=[tester];";
    EXPECT_EQ(request.Text(), expected);
    EXPECT_EQ(std::string(request.Body().begin(), request.Body().end()), expected);
    EXPECT_EQ(request.ResponseHeader("x-reply"), "a");
    // Values of a repeated header come back joined by a comma and a space, in the order the server
    // sent them.
    EXPECT_EQ(request.ResponseHeader("X-MULTI"), "1, 2");
    EXPECT_EQ(request.ResponseHeader("content-type"), "text/plain");
    // A header that was not sent gives nullopt, which keeps it apart from one with an empty value.
    EXPECT_EQ(request.ResponseHeader("X-Missing"), std::nullopt);
    EXPECT_EQ(request.ContentLength(), expected.size());
    EXPECT_EQ(request.BytesReceived(), expected.size());
    EXPECT_EQ(request.DownloadProgress(), 1.0f);
    // Must come after the other body checks, because TakeBody hands the bytes over and leaves the
    // request's body empty.
    EXPECT_EQ(request.TakeBody().size(), expected.size());
    EXPECT_TRUE(request.Body().empty());
}

TEST_F(HttpRequestTest, PostFormSendsFieldsUrlEncodedInTheirOrder) {
    HttpClient client;
    // The second value holds the characters that would break a form if sent as they are: & and =
    // would split the field, + would decode to a space and % would start an escape.
    const FormFields fields = {{"grant_type", "refresh_token"}, {"z", "a b&c=d+e/\xC3\xA9%"}, {"a", ""}};
    HttpRequest request = client.PostForm(_server.Url("/capture"), fields);
    request.Send();
    Finish(client, request);

    ASSERT_EQ(request.Result(), HttpResult::Success) << request.Error();
    // The fields keep the order grant_type, z, a, which is not alphabetical, so a client that
    // sorted them would fail here.
    EXPECT_EQ(_capturedBody, "grant_type=refresh_token&z=a%20b%26c%3Dd%2Be%2F%C3%A9%25&a=");
    EXPECT_EQ(_capturedType, "application/x-www-form-urlencoded");
    // The server's own decoding gives back every value; it keeps names sorted, not in order.
    std::vector<std::pair<std::string, std::string>> decoded = _capturedParams;
    std::vector<std::pair<std::string, std::string>> expected(fields.begin(), fields.end());
    // Sorted to match the server's order, so a comes first, then grant_type, then z.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(decoded, expected);
}

TEST_F(HttpRequestTest, PostSendsARawBodyWithItsContentType) {
    HttpClient client;
    // The space, quotes and braces must arrive unchanged, since a raw body is not form-encoded.
    HttpRequest request = client.Post(_server.Url("/capture"), R"({"path":"/a b"})", "application/json");
    request.Send();
    Finish(client, request);

    ASSERT_EQ(request.Result(), HttpResult::Success) << request.Error();
    EXPECT_EQ(_capturedBody, R"({"path":"/a b"})");
    EXPECT_EQ(_capturedType, "application/json");
    EXPECT_EQ(request.Text(), "ok");
}

TEST_F(HttpRequestTest, ErrorStatusIsAProtocolErrorWithItsBodyReadable) {
    struct Case {
        int status;
        std::string error;
    };
    // The error text is the server's status line, and the body stays readable beside it.
    for (const Case& c : {Case{404, "HTTP/1.1 404 Not Found"}, Case{401, "HTTP/1.1 401 Unauthorized"},
                          Case{500, "HTTP/1.1 500 Internal Server Error"}}) {
        HttpClient client;
        HttpRequest request = client.Get(_server.Url("/status/" + std::to_string(c.status)));
        request.Send();
        Finish(client, request);
        EXPECT_EQ(request.Result(), HttpResult::ProtocolError) << c.status;
        EXPECT_EQ(request.StatusCode(), c.status);
        EXPECT_EQ(request.Error(), c.error);
        EXPECT_EQ(request.Text(), "body of " + std::to_string(c.status));
    }
}

TEST_F(HttpRequestTest, ClosedPortIsAConnectionError) {
    HttpClient client;
    // Nothing listens on this port, so the connection is refused and no response arrives. That is
    // why the status code stays 0.
    HttpRequest request = client.Get("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/");
    request.Send();
    Finish(client, request);
    EXPECT_EQ(request.Result(), HttpResult::ConnectionError);
    EXPECT_EQ(request.Error(), "Cannot connect to destination host");
    EXPECT_EQ(request.StatusCode(), 0);
}

TEST_F(HttpRequestTest, BodyCutShortIsAConnectionErrorNeverASuccess) {
    for (const char* path : {"/short", "/cut-chunked"}) {
        HttpClient client;
        HttpRequest request = client.Get(_server.Url(path));
        request.Send();
        Finish(client, request);
        EXPECT_EQ(request.Result(), HttpResult::ConnectionError) << path;
        EXPECT_FALSE(request.Error().empty()) << path;
        // The status line arrived before the body broke off, so the code stays 200. Callers must
        // go by Result and not by the status alone.
        EXPECT_EQ(request.StatusCode(), 200) << path;
    }
}

TEST_F(HttpRequestTest, StalledOrOverlongTransfersEndWithRequestTimeout) {
    struct Case {
        const char* path;
        HttpClientSettings settings;
    };
    HttpClientSettings stall;
    stall.stallTimeout = std::chrono::milliseconds(300);
    HttpClientSettings total;
    total.totalTimeout = std::chrono::milliseconds(300);
    // The held route sends 100 bytes and then falls silent, which trips the stall limit. The
    // dribbling one sends a byte every 20 ms, about 15 within 300 ms, so it does not stall and
    // only the total limit ends it.
    for (const Case& c : {Case{"/held", stall}, Case{"/dribble", total}}) {
        HttpClient client(c.settings);
        HttpRequest request = client.Get(_server.Url(c.path));
        request.Send();
        Finish(client, request);
        EXPECT_EQ(request.Result(), HttpResult::ConnectionError) << c.path;
        EXPECT_EQ(request.Error(), "Request timeout") << c.path;
        // Some of the body had arrived, so the timeout struck during the transfer and not while
        // connecting.
        EXPECT_GT(request.BytesReceived(), 0u) << c.path;
    }
}

TEST_F(HttpRequestTest, ReportsProgressWhileTheBodyArrives) {
    HttpClient client;
    HttpRequest request = client.Get(_server.Url("/held"));
    request.Send();
    // The server waits after its first 100 bytes, so the state checked below holds until the gate
    // opens: 100 of 1000 bytes, a progress of 0.1.
    ASSERT_TRUE(PollUntil(client, [&] { return request.BytesReceived() >= 100; }));
    EXPECT_FALSE(request.IsDone());
    EXPECT_EQ(request.Result(), HttpResult::InProgress);
    EXPECT_EQ(request.ContentLength(), 1000u);
    EXPECT_FLOAT_EQ(request.DownloadProgress(), 0.1f);

    _gate.Open();
    Finish(client, request);
    EXPECT_EQ(request.Result(), HttpResult::Success);
    EXPECT_EQ(request.Body().size(), 1000u);
}

TEST_F(HttpRequestTest, FollowsRedirectsOnlyToHttp) {
    HttpClient client;
    HttpRequest moved = client.Get(_server.Url("/moved"));
    HttpRequest toFile = client.Get(_server.Url("/to-file"));
    moved.Send();
    toFile.Send();
    Finish(client, moved);
    Finish(client, toFile);

    EXPECT_EQ(moved.Result(), HttpResult::Success);
    // The text comes from the echo route, so the redirect was followed.
    EXPECT_EQ(moved.Text().substr(0, 6), "X-One=");
    // Response headers belong to the final answer, and the redirect's own Location is not carried
    // over.
    EXPECT_EQ(moved.ResponseHeader("Location"), std::nullopt);
    EXPECT_EQ(toFile.Result(), HttpResult::ConnectionError);
    // An empty text shows that nothing of the local file was read.
    EXPECT_EQ(toFile.Text(), "");
}

TEST_F(HttpRequestTest, RefusesUrlsThatAreNotHttp) {
    HttpClient client;
    // The exception comes from Get itself, before there is a request to send. An address without a
    // scheme is refused too, not completed with http.
    for (const char* url : {"", "not a url", "file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1/x"})
        EXPECT_THROW(client.Get(url), std::invalid_argument) << url;
    // The scheme is accepted in capitals. Nothing is sent, so the test needs no outside network.
    EXPECT_NO_THROW(client.Get("HTTPS://example.com/a?b=c"));
}

TEST_F(HttpRequestTest, RefusesHeadersThatCouldSplitTheRequest) {
    struct Case {
        std::string name;
        std::string value;
    };
    HttpClient client;
    HttpRequest request = client.Get(_server.Url("/echo"));
    // A line break or zero byte in a value is refused, as is a name that is empty or holds a
    // space, a colon or a line break. The explicit length 7 keeps the zero byte and the text after
    // it.
    const Case refused[] = {
        {"X-A", "one\r\nX-Injected: two"},
        {"X-A", "one\ntwo"},
        {"X-A", "one\rtwo"},
        {"X-A", std::string("one\0two", 7)},
        {"", "value"},
        {"X A", "value"},
        {"X-A:", "value"},
        {"X-A\r\n", "value"},
    };
    for (const Case& c : refused) EXPECT_THROW(request.SetHeader(c.name, c.value), std::invalid_argument) << c.name;

    // The refused headers leave the request usable, so it can still be sent.
    request.Send();
    // Once sent, a request takes no more headers and cannot be sent again. This is runtime_error,
    // while a malformed header is invalid_argument.
    EXPECT_THROW(request.SetHeader("X-Late", "value"), std::runtime_error);
    EXPECT_THROW(request.Send(), std::runtime_error);
}

TEST_F(HttpRequestTest, ReleasedRequestRefusesUseAndReleasesAgainQuietly) {
    HttpClient client;
    HttpRequest request = client.Get(_server.Url("/echo"));
    request.Release();
    EXPECT_FALSE(request.IsValid());
    // After Release even a simple query throws, and only IsValid and a repeated Release still
    // work.
    EXPECT_THROW(request.IsDone(), std::runtime_error);
    EXPECT_THROW(request.Send(), std::runtime_error);
    EXPECT_NO_THROW(request.Release());

    HttpRequest moved = client.Get(_server.Url("/echo"));
    HttpRequest target = std::move(moved);
    EXPECT_TRUE(target.IsValid());
    // Moving leaves the source like a released request, so using it here on purpose must throw.
    EXPECT_THROW(moved.Result(), std::runtime_error);
}

}  // namespace
}  // namespace engine::net
