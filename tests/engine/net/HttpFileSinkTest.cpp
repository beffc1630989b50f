/*
 * Downloads bodies into files and checks that the destination holds either the whole body or
 * nothing. The server offers one complete body and several that end in an error status, a short
 * body or a stream held midway. The first test replaces an existing file, and the second runs a
 * table of failures through the same steps. FileSizeLimit provokes a write error within the test's
 * own process. After each download the folder is listed, which also shows whether a temporary file
 * was left behind.
 */
#include "engine/net/HttpClient.h"

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::Gate;
using testing::LoopbackServer;
using testing::PollUntil;
using testing::TempFolder;

// Letters step by 7 modulo 26, giving a, h, o, v, c and so on. As 7 and 26 share no factor, all 26
// letters pass before the pattern repeats, so lost or shifted pieces show up in a comparison.
std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    return text;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lowers the largest file this process may write, so the download's write fails like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // By default this signal ends the process. With it ignored, the write that passes the
        // limit fails with an error, which the request can report.
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        // Only the soft limit is lowered, so the destructor can raise it again without special
        // rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler does, so the lowered limit is not in force while
        // the signal could end the process.
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }

private:
    rlimit _saved{};
    void (*_savedHandler)(int) = nullptr;
};

class HttpFileSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = _server.Http();
        http.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // 307200 bytes, far above the 16384 that the write error case allows.
            response.set_content(Pattern(300 * 1024), "application/octet-stream");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("no such mod", "text/plain");
        });
        http.Get("/not-modified", [](const httplib::Request&, httplib::Response& response) { response.status = 304; });
        http.Get("/short", [](const httplib::Request&, httplib::Response& response) {
            // Announces 4096 bytes, sends 1000 and gives up, so the client sees the body end
            // early.
            response.set_content_provider(4096, "application/octet-stream",
                                          [](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write(Pattern(1000).data(), 1000);
                                              return false;
                                          });
        });
        http.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](size_t offset, httplib::DataSink& sink) {
                                                      // The first 2000 bytes go out at once. Later calls
                                                      // have an offset above 0 and wait at the gate, which
                                                      // keeps the download midway.
                                                      if (offset > 0) _gate.Wait();
                                                      return sink.write(Pattern(2000).data(), 2000);
                                                  });
        });
        _server.Start();
    }

    void TearDown() override {
        _gate.Open();
        _server.Stop();
    }

    Gate _gate;
    LoopbackServer _server;
    TempFolder _folder;
};

TEST_F(HttpFileSinkTest, SuccessfulDownloadLandsWholeAtItsDestination) {
    HttpClient client;
    const std::filesystem::path destination = _folder.Path() / "mod.zip";
    {
        // The old file shows that a download replaces what was there. The inner scope closes the
        // stream, so its text is on disk before the request starts.
        std::ofstream old(destination);
        old << "previous version";
    }
    HttpRequest request = client.Get(_server.Url("/big"));
    request.SaveBodyTo(destination);
    request.Send();
    ASSERT_TRUE(PollUntil(client, [&] { return request.IsDone(); }));

    ASSERT_EQ(request.Result(), HttpResult::Success) << request.Error();
    EXPECT_EQ(ReadFile(destination), Pattern(300 * 1024));
    // The only name left is the destination, so the temporary file is gone.
    EXPECT_EQ(_folder.Names(), std::vector<std::string>{"mod.zip"});
    // A body saved to a file is not kept in memory as well, though its bytes are still counted.
    EXPECT_TRUE(request.Body().empty());
    EXPECT_EQ(request.BytesReceived(), 300u * 1024u);
}

TEST_F(HttpFileSinkTest, EveryFailureLeavesNothingAtTheDestination) {
    enum class Midway { Nothing, Abort, Release };
    // The defaults describe the usual failure, a connection error in an uninterrupted download, so
    // a case names only what differs.
    struct Case {
        const char* name;
        std::string path;
        Midway midway = Midway::Nothing;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        std::string folder = "";
        HttpResult result = HttpResult::ConnectionError;
        std::string text = "";
        std::string error = "";
    };
    const Case cases[] = {
        {.name = "error status",
         .path = "/missing",
         .result = HttpResult::ProtocolError,
         .text = "no such mod",
         .error = "HTTP/1.1 404 Not Found"},
        {.name = "not 2xx",
         .path = "/not-modified",
         .result = HttpResult::ProtocolError,
         .error = "HTTP/1.1 304 Not Modified"},
        {.name = "short body", .path = "/short"},
        {.name = "write error", .path = "/big", .fileSizeLimit = 16 * 1024, .error = "File too large"},
        {.name = "missing folder", .path = "/big", .folder = "absent", .error = "No such file or directory"},
        {.name = "abort midway", .path = "/held", .midway = Midway::Abort, .error = "Request aborted"},
        {.name = "release midway", .path = "/held", .midway = Midway::Release},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        HttpRequest request = client.Get(_server.Url(c.path));
        const std::filesystem::path destination = _folder.Path() / c.folder / "mod.zip";
        request.SaveBodyTo(destination);
        {
            // Covers the whole transfer and ends with this block, so the limit is lifted before
            // the results are checked.
            FileSizeLimit limit(c.fileSizeLimit);
            request.Send();
            if (c.midway == Midway::Nothing) {
                ASSERT_TRUE(PollUntil(client, [&] { return request.IsDone(); }));
            } else {
                ASSERT_TRUE(PollUntil(client, [&] { return request.BytesReceived() > 0; }));
                // The server holds back the rest, so the request must still be running when it is
                // aborted or released.
                ASSERT_FALSE(request.IsDone());
                EXPECT_EQ(_folder.Names().size(), 1u) << "the temporary file exists while the body arrives";
                if (c.midway == Midway::Abort)
                    request.Abort();
                else
                    request.Release();
            }
        }
        // After an abort or a release no Poll has run, so those calls must remove the temporary
        // file themselves.
        EXPECT_EQ(_folder.Names(), std::vector<std::string>{});
        // A released request throws when asked for its result, so only the folder is checked for
        // that case.
        if (request.IsValid()) {
            EXPECT_EQ(request.Result(), c.result);
            EXPECT_FALSE(request.Error().empty());
            // The expected text is searched for within the message, so a case need not give the
            // wording around it.
            EXPECT_NE(request.Error().find(c.error), std::string::npos) << request.Error();
            EXPECT_EQ(request.Text(), c.text);
        }
    }
}

}  // namespace
}  // namespace engine::net
