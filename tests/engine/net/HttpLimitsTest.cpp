/*
 * Checks how HttpClient bounds an answer: by a fixed byte cap, by a cap read from the answer's own
 * headers, and by the number of redirects it may follow. The fixture runs two loopback servers,
 * one that gives the answers and one that only receives redirects and notes what reached it. Run
 * drives a request from Get to done by polling, so each test reads a settled outcome. Handlers run
 * on server threads, so what they note is shared with the test under a mutex.
 */
#include "engine/net/HttpClient.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::LoopbackServer;
using testing::PollUntil;
using testing::TempFolder;

// An answer that never ends, in 64 KiB chunks, while the client reads.
void Endless(httplib::Response& response) {
    // The provider is called again for each chunk. Once the client hangs up, write returns false,
    // and passing that on ends the answer; otherwise the handler would go on after its reader is
    // gone.
    response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'x');
        return sink.write(chunk.data(), chunk.size());
    });
}

class HttpLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = _server.Http();
        http.Get("/endless", [](const httplib::Request&, httplib::Response& response) { Endless(response); });
        http.Get("/endless-error", [](const httplib::Request&, httplib::Response& response) {
            response.status = 503;
            Endless(response);
        });
        // Sends 100 bytes while X-Size says 10, so a cap taken from that header is passed although
        // the transfer itself is well formed.
        http.Get("/announced", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Size", "10");
            response.set_content(std::string(100, 'y'), "application/octet-stream");
        });
        http.Get("/ten", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Size", "10");
            response.set_content(std::string(10, 'y'), "application/octet-stream");
        });
        http.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1 << 20, 'z'), "application/octet-stream");
        });
        // Location is built when the request arrives, not here: _other gets its port only in
        // Start, further down.
        http.Get("/away", [this](const httplib::Request&, httplib::Response& response) {
            response.status = 307;
            response.set_header("Location", _other.Url("/landing"));
        });
        _server.Start();
        _other.Http().Get("/landing", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(_mutex);
            ++_landings;
            _landedAuthorization = request.has_header("Authorization");
            _landedOther = request.get_header_value("X-Other");
            response.set_content("landed", "text/plain");
        });
        _other.Start();
    }

    // Sends a GET with both test headers and polls until it is done. With an empty saveTo the body
    // stays in memory. A timeout is only an EXPECT failure, so the request is returned even then
    // and the caller's checks still run.
    HttpRequest Run(HttpClient& client, const std::string& path, RequestLimits limits,
                    const std::filesystem::path& saveTo = {}) {
        HttpRequest request = client.Get(_server.Url(path));
        request.SetHeader("Authorization", "Bearer secret");
        request.SetHeader("X-Other", "kept");
        request.SetLimits(std::move(limits));
        if (!saveTo.empty()) request.SaveBodyTo(saveTo);
        request.Send();
        EXPECT_TRUE(PollUntil(client, [&] { return request.IsDone(); }));
        return request;
    }

    LoopbackServer _server;
    LoopbackServer _other;
    // Guards the three fields below, which the /landing handler writes on a server thread and the
    // test reads on its own.
    std::mutex _mutex;
    int _landings = 0;
    bool _landedAuthorization = false;
    std::string _landedOther;
};

RequestLimits Capped(std::uint64_t bytes) {
    RequestLimits limits;
    limits.maxBodyBytes = bytes;
    return limits;
}

// Takes the cap from X-Size once the headers are in: /announced and /ten both yield 10. Without
// that header it returns nullopt, which sets no cap. A value that is not a number would make
// stoull throw.
RequestLimits CappedByHeader() {
    RequestLimits limits;
    limits.capFromHeaders = [](const HttpHeaders& headers) -> std::optional<std::uint64_t> {
        for (const auto& [name, value] : headers)
            if (name == "X-Size") return std::stoull(value);
        return std::nullopt;
    };
    return limits;
}

// The cap is inclusive. /big is 1 << 20 = 1048576 bytes: it succeeds under a cap of exactly that
// and fails under 1000. /endless comes in 65536-byte chunks, so 16 of them just fill a 1 MiB cap
// and the next byte is too much.
TEST_F(HttpLimitsTest, ABodyPastItsCapEndsTheRequestWithoutKeepingMore) {
    struct Case {
        const char* name;
        const char* path;
        RequestLimits limits;
        bool toFile;
        HttpResult result;
        bool tooLarge;
    };
    const Case cases[] = {
        {"endless, in memory", "/endless", Capped(1 << 20), false, HttpResult::ConnectionError, true},
        {"endless, to a file", "/endless", Capped(1 << 20), true, HttpResult::ConnectionError, true},
        {"announced length past the cap", "/big", Capped(1000), false, HttpResult::ConnectionError, true},
        {"longer than its own header says", "/announced", CappedByHeader(), false, HttpResult::ConnectionError, true},
        {"as long as its header says", "/ten", CappedByHeader(), false, HttpResult::Success, false},
        {"exactly the cap", "/big", Capped(1 << 20), false, HttpResult::Success, false},
        // An error page ends once 1 MiB of it is in, with its status, whatever the caps.
        {"endless error page", "/endless-error", RequestLimits{}, false, HttpResult::ProtocolError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        HttpClient client;
        const std::filesystem::path file = folder.Path() / "body";
        HttpRequest request = Run(client, c.path, c.limits, c.toFile ? file : std::filesystem::path());
        EXPECT_EQ(request.Result(), c.result) << request.Error();
        EXPECT_EQ(request.BodyTooLarge(), c.tooLarge);
        if (c.tooLarge) {
            // rfind from position 0 matches only at the start, so this is a prefix test; the rest
            // of the message is left open.
            EXPECT_EQ(request.Error().rfind("The answer is larger than ", 0), 0u) << request.Error();
            // When maxBodyBytes is zero the cap came from X-Size, so the body is held to the 10
            // that header gave.
            EXPECT_LE(request.Body().size(), c.limits.maxBodyBytes ? c.limits.maxBodyBytes : 10u);
            // A download cut off by its cap must leave no file at all, neither the target nor a
            // partial one under another name.
            EXPECT_TRUE(folder.Names().empty());
        }
        // The error page is cut at 1 MiB but is not reported as too large: its status and the part
        // already read stay available.
        if (c.result == HttpResult::ProtocolError) {
            EXPECT_EQ(request.StatusCode(), 503);
            EXPECT_EQ(request.Body().size(), 1u << 20);
        }
    }
}

TEST_F(HttpLimitsTest, RedirectsFollowTheRequestsLimitAndLeaveCredentialsBehind) {
    HttpClient client;
    // Not followed: the redirect is the answer, and it is no success.
    RequestLimits none;
    none.maxRedirects = 0;
    HttpRequest stopped = Run(client, "/away", none);
    EXPECT_EQ(stopped.Result(), HttpResult::ProtocolError);
    EXPECT_EQ(stopped.StatusCode(), 307);
    {
        // The lock must end with this block. The /landing handler takes the same mutex, so holding
        // it through the next Run would keep the redirect from being answered.
        std::lock_guard lock(_mutex);
        EXPECT_EQ(_landings, 0);
    }
    // Followed to another port: the Authorization header stays behind, the others go along.
    HttpRequest followed = Run(client, "/away", RequestLimits{});
    EXPECT_EQ(followed.Result(), HttpResult::Success) << followed.Error();
    EXPECT_EQ(followed.Text(), "landed");
    std::lock_guard lock(_mutex);
    // One landing over the whole test: the stopped request added none, the followed one exactly
    // one.
    EXPECT_EQ(_landings, 1);
    EXPECT_FALSE(_landedAuthorization);
    EXPECT_EQ(_landedOther, "kept");
}

}  // namespace
}  // namespace engine::net
