/*
 * Checks HttpClient against real TLS servers on the loopback address, with certificates made on
 * the spot by the openssl tool. A self-signed certificate serves both as the server's identity
 * and, when named as caFile, as the authority that vouches for it, so one pair of files covers the
 * trusted and untrusted cases. In each test the handlers are registered on the SSLServer before a
 * LoopbackServer takes it over and starts.
 */
#include "engine/net/HttpClient.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/engine/net/NetTestSupport.h"

namespace engine::net {
namespace {

using testing::LoopbackServer;
using testing::PollUntil;
using testing::TempFolder;

// A self-signed certificate for the given subject alternative name, made by the openssl tool.
bool MakeCertificate(const std::filesystem::path& folder, const std::string& name, const std::string& altName) {
    // Writes name.key and name.pem into the folder. -nodes leaves the key without a passphrase, so
    // the server can load it unattended. The paths are quoted for the shell, but altName is not,
    // so it must hold no spaces or shell characters.
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=modshelf-test"
        " -addext subjectAltName=" +
        altName + " -keyout '" + (folder / (name + ".key")).string() + "' -out '" +
        (folder / (name + ".pem")).string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Trust and host name are checked separately: the third case trusts the very certificate the
// server shows, yet fails because it names other.example while the server is reached at 127.0.0.1.
TEST(HttpTlsTest, CertificatesAreAlwaysVerified) {
    TempFolder folder;
    if (!MakeCertificate(folder.Path(), "loopback", "IP:127.0.0.1") ||
        !MakeCertificate(folder.Path(), "elsewhere", "DNS:other.example"))
        FAIL()
            << "the openssl tool cannot make test certificates (package openssl; scripts/install-deps.sh installs it)";

    // serverCertificate and trusted are base names of the files MakeCertificate wrote; with an
    // empty trusted, caFile keeps its default.
    struct Case {
        const char* name;
        std::string serverCertificate;
        std::string trusted;
        HttpResult result;
    };
    const Case cases[] = {
        {"self-signed, not trusted", "loopback", "", HttpResult::ConnectionError},
        {"trusted through the CA file", "loopback", "loopback", HttpResult::Success},
        {"trusted, but for another host", "elsewhere", "elsewhere", HttpResult::ConnectionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string certificate = (folder.Path() / (c.serverCertificate + ".pem")).string();
        const std::string key = (folder.Path() / (c.serverCertificate + ".key")).string();
        auto tls = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
        // Checked before the move below, after which tls is null.
        if (!tls->is_valid()) FAIL() << "cpp-httplib cannot serve TLS with the test certificate";
        tls->Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        LoopbackServer server(std::move(tls), "https");
        server.Start();

        HttpClientSettings settings;
        if (!c.trusted.empty()) settings.caFile = (folder.Path() / (c.trusted + ".pem")).string();
        HttpClient client(settings);
        HttpRequest request = client.Get(server.Url("/hello"));
        request.Send();
        ASSERT_TRUE(PollUntil(client, [&] { return request.IsDone(); }));
        EXPECT_EQ(request.Result(), c.result) << request.Error();
        // A failure must mention the certificate, so that a refused connection or a timeout cannot
        // pass for a rejected one.
        if (c.result == HttpResult::Success)
            EXPECT_EQ(request.Text(), "hello");
        else
            EXPECT_NE(request.Error().find("certificate"), std::string::npos) << request.Error();
    }
}

TEST(HttpTlsTest, ARequestOverHttpsNeverFollowsARedirectToPlainHttp) {
    TempFolder folder;
    if (!MakeCertificate(folder.Path(), "loopback", "IP:127.0.0.1"))
        FAIL()
            << "the openssl tool cannot make test certificates (package openssl; scripts/install-deps.sh installs it)";
    // Atomic because the handler counts on the server's thread while the test reads on its own.
    std::atomic<int> landings = 0;
    // Declared before the TLS server, whose handler refers to it, so it is destroyed after that
    // server.
    LoopbackServer plain;
    plain.Http().Get("/landing", [&landings](const httplib::Request&, httplib::Response& response) {
        ++landings;
        response.set_content("landed", "text/plain");
    });
    plain.Start();
    const std::string certificate = (folder.Path() / "loopback.pem").string();
    auto tls = std::make_unique<httplib::SSLServer>(certificate.c_str(), (folder.Path() / "loopback.key").c_str());
    tls->Get("/away", [&plain](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", plain.Url("/landing"));
    });
    LoopbackServer server(std::move(tls), "https");
    server.Start();

    HttpClientSettings settings;
    // The first hop has to succeed: without this trust the handshake would fail, and the checks
    // below would hold without any redirect having been offered.
    settings.caFile = certificate;
    HttpClient client(settings);
    HttpRequest request = client.Get(server.Url("/away"));
    request.SetHeader("Authorization", "Bearer secret");
    request.Send();
    ASSERT_TRUE(PollUntil(client, [&] { return request.IsDone(); }));
    // Which failure is reported is left open; what counts is that the redirect is no success and
    // that the plain server saw no request.
    EXPECT_NE(request.Result(), HttpResult::Success);
    EXPECT_EQ(landings.load(), 0);
}

}  // namespace
}  // namespace engine::net
