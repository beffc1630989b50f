/*
 * Drives the storage emulator as a separate process over real loopback connections and checks what
 * a client would see. The fixture builds a small tree, starts the emulator on first use and offers
 * helpers for tokens, downloads, faults and counters. Tests that need options must call Start
 * before any of those helpers. Ordinary requests go through an HTTP client library; where the
 * exact bytes, the closing or the timing matter, raw sockets are used instead. Control calls under
 * /_emulator inject faults and read counters, which confirm from the server's side what the
 * answers showed.
 */
#include "tests/tools/storage_emulator/EmulatorProcess.h"
#include "tests/tools/storage_emulator/RawHttp.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

using nlohmann::json;
using namespace tools::testing;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, because opening a stream does not create them. The unnamed
// stream is closed before the function returns, so the emulator can read the file at once.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the 32 raw digest bytes, not hex, so that the result can be hashed again for the content
// hash.
std::string Sha256(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

// The loop variable is unsigned so that a byte such as 0xC3 prints as c3 and is not sign-extended;
// the third character of the buffer holds the terminating zero.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. The casts to an unsigned
// byte keep values above 127 from smearing ones over their neighbours.
std::string Base64(const std::string& text) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        std::uint32_t n = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8) | std::uint8_t(text[i + 2]);
        out += {Alphabet[n >> 18], Alphabet[(n >> 12) & 63], Alphabet[(n >> 6) & 63], Alphabet[n & 63]};
    }
    // One byte left over gives two characters and two pads: "M" is 0x4D, whose bits split into 19
    // and 16, so the result is "TQ==".
    if (i + 1 == text.size()) {
        std::uint32_t n = std::uint8_t(text[i]) << 16;
        out += {Alphabet[n >> 18], Alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        // Two bytes left over give three characters and one pad: "Ma" splits into 19, 22 and 4, so
        // the result is "TWE=".
        std::uint32_t n = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8);
        out += {Alphabet[n >> 18], Alphabet[(n >> 12) & 63], Alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

std::string BasicAuth(const std::string& key, const std::string& secret) {
    return "Basic " + Base64(key + ":" + secret);
}

// Fixed pseudo-random content, the same on each run, so that a cut or shifted download does not
// match by chance as it would with zeros. The state wraps at 32 bits, and the top byte is taken
// because the low bits of such a generator repeat after a short cycle.
const std::string BigFileBytes = [] {
    std::string bytes(300'000, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}();
// 31 bytes long, which the short-body test relies on only through size().
const std::string CatalogueBytes = R"({"elkoh6f": {"B": [], "A": []}})";
// Lies outside the served root; finding this text in an answer means that a path has escaped.
const std::string SecretBytes = "TOP-SECRET-OUTSIDE-THE-ROOT";

// Each test gets its own folder, tree and emulator, so faults, tokens and counters do not carry
// over from one test to the next.
class StorageEmulatorTest : public ::testing::Test {
protected:
    // Builds the tree but starts nothing, which leaves each test free to choose the options. The
    // root and the outside folder are siblings, so a single step up from the root is enough to
    // reach the secret.
    void SetUp() override {
        _root = _temp.Path() / "root";
        fs::path outside = _temp.Path() / "outside";
        WriteFile(_root / "catalogue/mods.json", CatalogueBytes);
        WriteFile(_root / "Mods/Big.zip", BigFileBytes);
        // A quote, a two-byte and a four-byte UTF-8 character in one name, to exercise JSON
        // escaping and surrogate pairs in the request.
        WriteFile(_root / "names/q\"uote \xc3\xbc \xf0\x9f\x98\x80.txt", "special name");
        // On the platforms this runs on a backslash is an ordinary character of a name, not a
        // separator.
        WriteFile(_root / "names/a\\b.txt", "backslash in the name");
        WriteFile(_root / "empty.bin", "");
        WriteFile(outside / "secret.txt", SecretBytes);
        // Two links lead out of the root, one through a folder and one straight to a file; the
        // third stays inside and must go on working.
        fs::create_directory_symlink(outside, _root / "link-out");
        fs::create_symlink(outside / "secret.txt", _root / "link-secret.txt");
        fs::create_symlink(_root / "catalogue/mods.json", _root / "link-in.json");
    }

    // A second call replaces the running emulator: the new one is constructed first and only then
    // is the old one destroyed. Each picks its own port, so the two can overlap.
    void Start(const std::vector<std::string>& extraArgs = {}) {
        _emulator = std::make_unique<EmulatorProcess>(_root, _temp.Path() / "stderr.log", extraArgs);
    }

    // Starts the emulator without options if nothing has started it yet. A test that calls this or
    // any helper built on it before Start would send its first requests to a differently
    // configured process.
    EmulatorProcess& Emulator() {
        if (!_emulator) Start();
        return *_emulator;
    }

    // A new client per call, so each request looks up the current port and stands on its own. The
    // 20-second read timeout turns a hung emulator into a failed result instead of a hung test.
    httplib::Client Client() {
        httplib::Client client("127.0.0.1", Emulator().Port());
        client.set_read_timeout(20, 0);
        return client;
    }

    // Asks for a new token on every call, which adds to the issued count. It returns an empty
    // string when no answer came, after recording the failure, so callers that must not go on have
    // to check for it.
    std::string Token() {
        auto result = Client().Post("/oauth2/token", {{"Authorization", BasicAuth(AppKey, AppSecret)}},
                                    std::string("grant_type=refresh_token&refresh_token=") + RefreshToken,
                                    "application/x-www-form-urlencoded");
        EXPECT_TRUE(result);
        if (!result) return {};
        EXPECT_EQ(result->status, 200) << result->body;
        return json::parse(result->body).at("access_token").get<std::string>();
    }

    // Sends the argument exactly as given, which lets tests pass malformed JSON. Any method other
    // than "POST" is sent as a GET.
    httplib::Result Download(const std::string& arg, const std::string& token, const std::string& method = "POST") {
        httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"Dropbox-API-Arg", arg}};
        auto client = Client();
        return method == "POST" ? client.Post("/2/files/download", headers, "", "")
                                : client.Get("/2/files/download", headers);
    }

    httplib::Result DownloadPath(const std::string& path, const std::string& token) {
        return Download(json({{"path", path}}).dump(-1, ' ', true), token);
    }

    // The same request as text for RawExchange. "Connection: close" makes the server end the
    // connection after its answer; without it the exchange would last until the watchdog.
    // Non-ASCII characters are not escaped here, so it suits plain paths only.
    std::string RawDownload(const std::string& path, const std::string& token) {
        return "POST /2/files/download HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n"
               "Authorization: Bearer " +
               token + "\r\nDropbox-API-Arg: " + json({{"path", path}}).dump() + "\r\n\r\n";
    }

    // Adds to the faults already set. A failed assertion here leaves only this helper, not the
    // test that called it, though the test is still marked as failed.
    void AddFault(const json& fault) {
        auto result = Client().Post("/_emulator/faults", fault.dump(), "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
    }

    // A snapshot of the server's counters. Asking for it is itself a request, but not one that
    // adds to the download or token counts the tests compare.
    json Stats() {
        auto result = Client().Get("/_emulator/stats");
        EXPECT_TRUE(result);
        return json::parse(result->body);
    }

    // Declared before the emulator, hence destroyed after it: the process object goes first and
    // the folder it serves from last.
    TempFolder _temp;
    fs::path _root;
    std::unique_ptr<EmulatorProcess> _emulator;
};

// One way of presenting the same credentials; the name only labels a failure.
struct TokenForm {
    const char* name;
    std::string target;
    httplib::Headers headers;
    std::string body;
    std::string contentType;
};

// The client's credentials may come in the Basic header, in the form body or in the query string.
// A token counts as good only when a download with it succeeds.
TEST_F(StorageEmulatorTest, EachCredentialFormGetsAWorkingBearerToken) {
    std::string grant = std::string("grant_type=refresh_token&refresh_token=") + RefreshToken;
    // Starts with an ampersand so that it can be appended directly to the grant, whether that is a
    // body or a query string.
    std::string clientParams = std::string("&client_id=") + AppKey + "&client_secret=" + AppSecret;
    const TokenForm forms[] = {
        {"basic and form body",
         "/oauth2/token",
         {{"Authorization", BasicAuth(AppKey, AppSecret)}},
         grant,
         "application/x-www-form-urlencoded"},
        {"client credentials in form body",
         "/oauth2/token",
         {},
         grant + clientParams,
         "application/x-www-form-urlencoded"},
        {"everything in the query string", "/oauth2/token?" + grant + clientParams, {}, "", "application/json"},
    };
    // An unusual lifetime shows that expires_in follows the option and is not a fixed value. It
    // has to come before the first Client call, which would start the emulator without it.
    Start({"--token-ttl", "777"});
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        auto result = Client().Post(form.target, form.headers, form.body, form.contentType);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        json answer = json::parse(result->body);
        EXPECT_EQ(answer["token_type"], "bearer");
        EXPECT_EQ(answer["expires_in"], 777);
        auto download = DownloadPath("/catalogue/mods.json", answer["access_token"]);
        ASSERT_TRUE(download);
        EXPECT_EQ(download->status, 200);
    }
    // One for each form; the downloads in between issue none.
    EXPECT_EQ(Stats()["tokens"]["issued"], 3);
}

// Each case spoils one thing about a request that would otherwise succeed, so the error name can
// be traced to that one thing.
TEST_F(StorageEmulatorTest, TokenRequestErrorsUseTheOAuthShapes) {
    auto grant = [](const std::string& refresh) { return "grant_type=refresh_token&refresh_token=" + refresh; };
    struct Case {
        const char* name;
        std::string target;
        httplib::Headers headers;
        std::string body;
        // The value expected in the answer's "error" member.
        const char* error;
    };
    const std::string basic = BasicAuth(AppKey, AppSecret);
    const Case cases[] = {
        {"wrong key",
         "/oauth2/token",
         {{"Authorization", BasicAuth("wrongkey0000000", AppSecret)}},
         grant(RefreshToken),
         "invalid_client"},
        {"wrong secret in form",
         "/oauth2/token",
         {},
         grant(RefreshToken) + "&client_id=" + AppKey + "&client_secret=nope",
         "invalid_client"},
        {"no client credentials", "/oauth2/token", {}, grant(RefreshToken), "invalid_client"},
        {"wrong refresh token in query",
         "/oauth2/token?" + grant("revoked") + "&client_id=" + AppKey + "&client_secret=" + AppSecret,
         {},
         "",
         "invalid_grant"},
        {"empty refresh token", "/oauth2/token", {{"Authorization", basic}}, grant(""), "invalid_request"},
        {"missing grant type",
         "/oauth2/token",
         {{"Authorization", basic}},
         std::string("refresh_token=") + RefreshToken,
         "invalid_request"},
        {"other grant type",
         "/oauth2/token",
         {{"Authorization", basic}},
         "grant_type=password&username=a",
         "unsupported_grant_type"},
        {"two authentication methods",
         "/oauth2/token",
         {{"Authorization", basic}},
         grant(RefreshToken) + "&client_id=" + AppKey + "&client_secret=" + AppSecret,
         "invalid_request"},
        {"malformed basic", "/oauth2/token", {{"Authorization", "Basic !!!"}}, grant(RefreshToken), "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with no body carries its parameters in the query string, and is sent with the
        // JSON type as the query form in the test above is.
        std::string contentType = c.body.empty() ? "application/json" : "application/x-www-form-urlencoded";
        auto result = Client().Post(c.target, c.headers, c.body, contentType);
        ASSERT_TRUE(result);
        // All of these are 400, a wrong client included; only the error name tells the cases
        // apart.
        EXPECT_EQ(result->status, 400);
        json answer = json::parse(result->body);
        EXPECT_EQ(answer["error"], c.error);
        EXPECT_TRUE(answer["error_description"].is_string());
        EXPECT_FALSE(answer.contains("access_token"));
    }
    // The refusals must not have made tokens behind the scenes either.
    EXPECT_EQ(Stats()["tokens"]["issued"], 0);
}

// Follows one token through its life: good tokens are told apart from unknown, missing and expired
// ones, and a client can recover by asking again.
TEST_F(StorageEmulatorTest, TokensAreRejectedWhenUnknownAndExpiredAfterTheControlCall) {
    // Fetched before the expiry call below, so that there is an issued token for it to expire.
    std::string first = Token();
    auto unknown = DownloadPath("/catalogue/mods.json", "sl.not-a-token");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 401);
    EXPECT_EQ(json::parse(unknown->body)["error"][".tag"], "invalid_access_token");
    // A bearer header with nothing after the word is a bad token, so 401, unlike a request with no
    // header at all.
    auto empty = DownloadPath("/catalogue/mods.json", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 401);

    // Leaving out the Authorization header is a malformed call: the answer is 400 with a message
    // naming the header, so the body is searched as text and not parsed.
    auto missing =
        Client().Post("/2/files/download", {{"Dropbox-API-Arg", R"({"path": "/catalogue/mods.json"})"}}, "", "");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_NE(missing->body.find("Authorization"), std::string::npos);

    // Expires the tokens issued so far, not those to come, as the renewed one at the end shows.
    ASSERT_TRUE(Client().Post("/_emulator/expire-tokens", "", "application/json"));
    auto expired = DownloadPath("/catalogue/mods.json", first);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);
    json body = json::parse(expired->body);
    // An expired token has a tag of its own; a client that renews its token relies on telling it
    // from an unknown one.
    EXPECT_EQ(body["error"][".tag"], "expired_access_token");
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // the slash is left open.
    EXPECT_EQ(body["error_summary"].get<std::string>().rfind("expired_access_token/", 0), 0u);

    auto renewed = DownloadPath("/catalogue/mods.json", Token());
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->status, 200);
}

// Covers a full download by both methods, the empty file and the conditional request.
TEST_F(StorageEmulatorTest, DownloadSendsTheFileWithItsMetadata) {
    std::string token = Token();
    for (const char* method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        // Paths ignore case, as the service's do; path_display keeps the case on disk.
        auto result = Download(R"({"path": "/mods/BIG.ZIP"})", token, method);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->body, BigFileBytes);
        // The length has to be declared, since a client can notice a cut download only by
        // comparing against it.
        EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(BigFileBytes.size()));
        json meta = json::parse(result->get_header_value("Dropbox-API-Result"));
        EXPECT_EQ(meta["name"], "Big.zip");
        EXPECT_EQ(meta["path_display"], "/Mods/Big.zip");
        EXPECT_EQ(meta["path_lower"], "/mods/big.zip");
        EXPECT_EQ(meta["size"], BigFileBytes.size());
        // The content hash is taken over the digests of the file's 4 MiB blocks joined together.
        // At 300,000 bytes this file is a single block, so it comes down to hashing one digest; a
        // larger test file would need one digest per block.
        EXPECT_EQ(meta["content_hash"], Hex(Sha256(Sha256(BigFileBytes))));
        // These values vary between runs or machines, so only their type and presence are checked.
        for (const char* member : {"id", "client_modified", "server_modified", "rev"})
            EXPECT_TRUE(meta[member].is_string() && !meta[member].get<std::string>().empty()) << member;
    }

    // An empty file is still a success with a declared length of 0, not an error or an answer
    // without a length.
    auto empty = DownloadPath("/empty.bin", token);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->body, "");
    EXPECT_EQ(empty->get_header_value("Content-Length"), "0");

    auto first = DownloadPath("/catalogue/mods.json", token);
    ASSERT_TRUE(first);
    // Sending back the ETag of the first answer must give 304, so the tag has to stay the same
    // between two requests for an unchanged file.
    auto cached = Client().Get("/2/files/download", {{"Authorization", "Bearer " + token},
                                                     {"Dropbox-API-Arg", R"({"path":"/catalogue/mods.json"})"},
                                                     {"If-None-Match", first->get_header_value("ETag")}});
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->status, 304);
}

// The argument is one header holding JSON. Valid JSON in any layout or escaping must reach the
// right file, and anything else must be refused as a bad call before any file is looked for.
TEST_F(StorageEmulatorTest, ArgumentIsParsedAsHeaderSafeJson) {
    std::string token = Token();
    struct Case {
        const char* name;
        std::string arg;
        int status;
        // Compared only when the expected status is 200.
        std::string body;
    };
    const Case cases[] = {
        {"compact", R"({"path":"/catalogue/mods.json"})", 200, CatalogueBytes},
        {"spaced, with other members", R"( { "path" : "/catalogue/mods.json" , "rev": null } )", 200, CatalogueBytes},
        {"escaped quote, u-umlaut and a surrogate pair", R"({"path": "/names/q\"uote \u00fc \ud83d\ude00.txt"})", 200,
         "special name"},
        {"escaped backslash is part of the name", R"({"path": "/names/a\\b.txt"})", 200, "backslash in the name"},
        {"escaped letters", R"({"path": "/c\u0061talogue/mods.json"})", 200, CatalogueBytes},
        {"raw UTF-8 is not header-safe", "{\"path\": \"/names/q\\\"uote \xc3\xbc \xf0\x9f\x98\x80.txt\"}", 400, ""},
        {"not JSON", R"({"path": "/catalogue/mods.json")", 400, ""},
        {"not an object", R"(["/catalogue/mods.json"])", 400, ""},
        {"no path", R"({"file": "/catalogue/mods.json"})", 400, ""},
        {"path not a string", R"({"path": 7})", 400, ""},
        {"relative path", R"({"path": "catalogue/mods.json"})", 400, ""},
        {"empty", "", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through Download and not DownloadPath, which would build well-formed, escaped JSON
        // and defeat the purpose.
        auto result = Download(c.arg, token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.status == 200)
            EXPECT_EQ(result->body, c.body);
        else if (c.status == 409)
            EXPECT_EQ(json::parse(result->body)["error"]["path"][".tag"], "malformed_path");
        else
            EXPECT_NE(result->body.find("Error in call to API function \"files/download\""), std::string::npos)
                << result->body;
    }
}

// A well-formed path that leads to no file is a 409 with a JSON error, distinct from the 400 for a
// malformed argument.
TEST_F(StorageEmulatorTest, MissingFilesAndFoldersAnswerConflictWithThePathError) {
    std::string token = Token();
    // Pairs of a path and its expected tag. A path that runs through a file, such as one below
    // mods.json, is simply not found, as is an unknown id; an existing folder, the root included,
    // is not a file.
    const std::pair<std::string, std::string> cases[] = {
        {"/catalogue/missing.json", "not_found"},
        {"/nowhere/mods.json", "not_found"},
        {"/catalogue/mods.json/inner", "not_found"},
        {"id:AAAAAAAAAAAAAAAAAAAAAA", "not_found"},
        {"/catalogue", "not_file"},
        {"/", "not_file"},
    };
    for (const auto& [path, tag] : cases) {
        SCOPED_TRACE(path);
        auto result = DownloadPath(path, token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 409);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        json body = json::parse(result->body);
        EXPECT_EQ(body["error"][".tag"], "path");
        EXPECT_EQ(body["error"]["path"][".tag"], tag);
        // The summary spells the tags as a path, for example "path/not_found/" followed by a part
        // the test leaves open.
        EXPECT_EQ(body["error_summary"].get<std::string>().rfind("path/" + tag + "/", 0), 0u);
    }
}

// Tries the ways out of the root: dot segments, doubled slashes, links, backslashes, a zero byte
// and a trailing slash. Some of these would resolve to a file inside the root, yet they are
// refused as well.
TEST_F(StorageEmulatorTest, PathsLeavingTheRootAreRefused) {
    std::string token = Token();
    // The explicit length of 23 keeps the zero byte in the string: 20 characters for the path, one
    // for the zero and two for "/x". Without it the string would end at the zero and name an
    // ordinary file.
    const std::string cases[] = {
        "/../outside/secret.txt",
        "/catalogue/../../outside/secret.txt",
        "/catalogue/./mods.json",
        "//outside/secret.txt",
        "/link-out/secret.txt",
        "/link-secret.txt",
        "/catalogue\\..\\..\\outside\\secret.txt",
        std::string("/catalogue/mods.json\0/x", 23),
        "/catalogue/mods.json/",
        "/catalogue/\x7f",
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(json(path).dump());
        auto result = DownloadPath(path, token);
        ASSERT_TRUE(result);
        // Either refusal will do, depending on whether the path counts as malformed or as leading
        // nowhere.
        EXPECT_TRUE(result->status == 409 || result->status == 400) << result->status;
        // Checked apart from the status, so that an error body quoting the file would fail too.
        EXPECT_EQ(result->body.find(SecretBytes), std::string::npos);
    }
    // A link is judged by where it ends: this one stays within the root and is served.
    auto inside = DownloadPath("/link-in.json", token);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->status, 200);
}

// A fault to inject and the answer it must produce.
struct StatusFaultCase {
    const char* name;
    json fault;
    int status;
    // Empty means that the header must be absent.
    std::string retryAfter;
    std::string errorTag;  // ".tag" of "error", or of "error"."reason" for 429; empty for a text body
};

// An injected error has to look like a real one, body and headers included, since a client decides
// from them whether to renew its token, wait or give up.
TEST_F(StorageEmulatorTest, InjectedStatusesCarryTheServiceBodies) {
    std::string token = Token();
    // 429 can be asked for in two ways: by status, which gives a wait of 1 second, or by
    // retry_after alone, which implies the status and sets the wait.
    const StatusFaultCase cases[] = {
        {"401", {{"status", 401}}, 401, "", "invalid_access_token"},
        {"409", {{"status", 409}}, 409, "", "path"},
        {"429 by status", {{"status", 429}}, 429, "1", "too_many_requests"},
        {"rate limit", {{"retry_after", 7}}, 429, "7", "too_many_requests"},
        {"500", {{"status", 500}}, 500, "", ""},
        {"503", {{"status", 503}}, 503, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the cases are constant and the match and count are the same for all of
        // them.
        json fault = c.fault;
        fault["match"] = "/catalogue/*";
        // One use each, so that a fault is spent by its own request and does not spill over into
        // the next case.
        fault["count"] = 1;
        AddFault(fault);
        auto result = DownloadPath("/catalogue/mods.json", token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // The client library returns an empty string for a header that is not there, so this also
        // checks that the other statuses carry none.
        EXPECT_EQ(result->get_header_value("Retry-After"), c.retryAfter);
        // Server errors carry plain text, which must not be parsed as JSON.
        if (c.errorTag.empty()) {
            EXPECT_FALSE(result->body.empty());
            continue;
        }
        json body = json::parse(result->body);
        // The 429 body nests its tag one level deeper, under "reason", and repeats the wait as a
        // number that has to agree with the header.
        if (c.status == 429) {
            EXPECT_EQ(body["error"]["reason"][".tag"], c.errorTag);
            EXPECT_EQ(body["error"]["retry_after"], std::stoi(c.retryAfter));
        } else {
            EXPECT_EQ(body["error"][".tag"], c.errorTag);
        }
        EXPECT_TRUE(body["error_summary"].is_string());
    }
    // With every fault used up, the same token and path work again; the injected 401 did not harm
    // the real token.
    auto normal = DownloadPath("/catalogue/mods.json", token);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200);
}

// Faults given on the command line, so they are in force from the first request on, the token
// request included.
TEST_F(StorageEmulatorTest, FaultsMatchByGlobAndLastForTheirCount) {
    Start({"--fault", "match=/Mods/*,status=503,count=2", "--fault", "match=/oauth2/token,status=500,count=1"});
    // Sent by hand and not through Token, which expects a 200. It uses up the one-time token
    // fault, so the Token call after it succeeds.
    auto tokenFault = Client().Post("/oauth2/token", {{"Authorization", BasicAuth(AppKey, AppSecret)}},
                                    std::string("grant_type=refresh_token&refresh_token=") + RefreshToken,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(tokenFault);
    EXPECT_EQ(tokenFault->status, 500);

    std::string token = Token();
    std::vector<int> statuses;
    for (const char* path : {"/catalogue/mods.json", "/Mods/Big.zip", "/Mods/Big.zip", "/Mods/Big.zip"})
        statuses.push_back(DownloadPath(path, token)->status);
    // The catalogue does not match the glob, so its request leaves the count of 2 alone. The first
    // two requests for the archive use it up and the third gets through.
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 503, 200}));

    json stats = Stats();
    // Requests answered by a fault are counted like the others: two failures and one success here,
    // and one failure and one success for the token.
    EXPECT_EQ(stats["requests"]["/Mods/Big.zip"], 3);
    EXPECT_EQ(stats["requests"]["/catalogue/mods.json"], 1);
    EXPECT_EQ(stats["requests"]["/oauth2/token"], 2);
}

// The headers promise the whole file, 300,000 bytes, but the connection closes after 1,000. This
// needs a raw exchange, as an HTTP client would report an error instead of the partial body.
TEST_F(StorageEmulatorTest, CutFaultClosesAfterTheGivenBodyBytes) {
    std::string token = Token();
    AddFault({{"match", "/Mods/Big.zip"}, {"cut_after", 1000}, {"count", 1}});
    RawResponse cut = RawExchange(Emulator().Port(), RawDownload("/Mods/Big.zip", token));
    EXPECT_TRUE(cut.closedByServer);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.Header("content-length"), std::to_string(BigFileBytes.size()));
    EXPECT_EQ(cut.body, BigFileBytes.substr(0, 1000));
}

// Here the whole file arrives but the declared length is 50 too high, 81 for 31 bytes, so a client
// that trusts the length waits for bytes that do not come.
TEST_F(StorageEmulatorTest, ShortFaultDeclaresMoreThanItSends) {
    std::string token = Token();
    AddFault({{"match", "/catalogue/mods.json"}, {"short_by", 50}, {"count", 1}});
    RawResponse shortened = RawExchange(Emulator().Port(), RawDownload("/catalogue/mods.json", token));
    EXPECT_TRUE(shortened.closedByServer);
    EXPECT_EQ(shortened.Header("content-length"), std::to_string(CatalogueBytes.size() + 50));
    EXPECT_EQ(shortened.body, CatalogueBytes);
}

// A stall must come after the headers, so that a client sees a download that has begun and then
// hangs, not a slow answer.
TEST_F(StorageEmulatorTest, StallFaultSendsHeadersThenNothingUntilItCloses) {
    std::string token = Token();
    AddFault({{"match", "/catalogue/*"}, {"stall_ms", 300}, {"count", 1}});
    RawResponse stalled = RawExchange(Emulator().Port(), RawDownload("/catalogue/mods.json", token));
    EXPECT_TRUE(stalled.closedByServer);
    EXPECT_EQ(stalled.status, 200);
    // This header arriving along with an empty body shows that the real headers went out before
    // the stall.
    EXPECT_FALSE(stalled.Header("dropbox-api-result").empty());
    EXPECT_EQ(stalled.body, "");
    // Only a lower bound: a busy machine may take longer, but the connection must not close early.
    EXPECT_GE(stalled.elapsed.count(), 300);

    // Bytes first, then the stall: a download that stops in the middle.
    AddFault({{"match", "/Mods/*"}, {"cut_after", 10}, {"stall_ms", 100}, {"count", 1}});
    RawResponse midway = RawExchange(Emulator().Port(), RawDownload("/Mods/Big.zip", token));
    EXPECT_TRUE(midway.closedByServer);
    EXPECT_EQ(midway.body, BigFileBytes.substr(0, 10));
}

// Two things about delays: a delayed request counts as a download in progress, and clearing the
// faults wakes the ones that are waiting.
TEST_F(StorageEmulatorTest, DelayedRequestsCountAsConcurrentAndClearingFaultsReleasesThem) {
    std::string token = Token();
    // No count, so it holds every matching request. Two minutes is longer than the clients'
    // 60-second timeout, so the downloads below can succeed only if they are released early.
    AddFault({{"match", "/Mods/*"}, {"delay_ms", 120'000}});
    AddFault({{"match", "/catalogue/*"}, {"delay_ms", 200}, {"count", 1}});

    // The short delay is timed on its own first; it runs out by itself and the download then
    // succeeds.
    auto start = std::chrono::steady_clock::now();
    auto delayed = DownloadPath("/catalogue/mods.json", token);
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    std::atomic<int> succeeded = 0;
    std::vector<std::thread> downloads;
    for (int i = 0; i < 3; ++i) {
        // The emulator is already running by now, so the threads only read its port and cannot
        // race to start it.
        downloads.emplace_back([&] {
            httplib::Client client("127.0.0.1", Emulator().Port());
            // Longer than the fixture's 20 seconds, because these clients also wait while the main
            // thread polls the counters.
            client.set_read_timeout(60, 0);
            auto result = client.Post(
                "/2/files/download",
                {{"Authorization", "Bearer " + token}, {"Dropbox-API-Arg", R"({"path": "/Mods/Big.zip"})"}}, "", "");
            // The threads only count successes; the main thread judges the total after joining
            // them.
            if (result && result->status == 200 && result->body == BigFileBytes) ++succeeded;
        });
    }
    // Waits for the state itself, all three held at once, and not for a guessed time. When the
    // deadline passes, the loop ends and the check after it reports the count.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Stats()["downloads"]["current"] != 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(Stats()["downloads"]["current"], 3);

    // Releases the held downloads, which go on to send the real file and not an error.
    ASSERT_TRUE(Client().Delete("/_emulator/faults"));
    for (auto& download : downloads) download.join();
    EXPECT_EQ(succeeded, 3);
    json stats = Stats();
    // The current number falls back to 0 while the maximum keeps its peak of 3; the earlier single
    // download never raised it above 1.
    EXPECT_EQ(stats["downloads"]["current"], 0);
    EXPECT_EQ(stats["downloads"]["max"], 3);
    EXPECT_EQ(json::parse(Client().Get("/_emulator/faults")->body)["faults"].size(), 0u);
}

// A mistyped fault has to be refused loudly, since one silently ignored would let a test pass
// without the failure it meant to cause.
TEST_F(StorageEmulatorTest, ControlApiRefusesMalformedFaults) {
    // In turn: no match, a status out of range, a match without an effect, an unknown member, a
    // list whose second entry is bad, and text that is not JSON.
    for (const char* body :
         {R"({"status": 503})", R"({"match": "*", "status": 42})", R"({"match": "*"})",
          R"({"match": "*", "color": "red"})", R"([{"match": "*", "status": 503}, {"match": ""}])", "nonsense"}) {
        SCOPED_TRACE(body);
        auto result = Client().Post("/_emulator/faults", body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
    // The list held one good entry, so an empty result also shows that a list is taken whole or
    // not at all.
    EXPECT_EQ(json::parse(Client().Get("/_emulator/faults")->body)["faults"].size(), 0u);
}

// A client that gets no acknowledgement must send its record again, so the collector has to
// recognise it by id, acknowledge it and not write it twice.
TEST_F(StorageEmulatorTest, CollectorAppendsEachRecordOnceEvenWhenTheAcknowledgementIsLost) {
    fs::path log = _temp.Path() / "collector.jsonl";
    Start({"--collector-log", log.string()});
    // The two records differ in kind on purpose: a fraction and a whole number as revenue, and one
    // member the collector does not know, which must reach the log unchanged.
    json first = {{"id", "rev-1"}, {"source", "banner"}, {"revenue", 0.0123}, {"currency", "USD"}};
    json second = {{"id", "rev-2"}, {"source", "rewarded"}, {"revenue", 2}, {"currency", "EUR"}, {"extra", "kept"}};
    auto post = [&](const json& record) {
        return Client().Post("/collector/events", record.dump(), "application/json");
    };

    auto accepted = post(first);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(json::parse(accepted->body)["accepted"], true);
    // The same record again is answered with success; an error would make the client go on
    // retrying.
    EXPECT_EQ(post(first)->status, 200);

    // The record is taken, then its acknowledgement is cut; the retry is acknowledged only.
    AddFault({{"match", "/collector/events"}, {"cut_after", 0}, {"count", 1}});
    // Sent raw so that the missing body can be seen. With cut_after 0 the connection closes before
    // the first body byte, yet the record is already in the log, as the duplicate count further
    // down confirms.
    RawResponse lost = RawExchange(
        Emulator().Port(),
        "POST /collector/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
            std::to_string(second.dump().size()) + "\r\n\r\n" + second.dump());
    EXPECT_TRUE(lost.closedByServer);
    EXPECT_EQ(lost.body, "");
    auto retried = post(second);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->status, 200);
    EXPECT_EQ(json::parse(retried->body)["accepted"], true);

    // In turn: no id, revenue as a string, and an array in place of an object.
    for (const json& bad : {json{{"source", "x"}, {"revenue", 1}, {"currency", "USD"}},
                            json{{"id", "x"}, {"source", "x"}, {"revenue", "1"}, {"currency", "USD"}}, json::array()}) {
        auto refused = post(bad);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_EQ(json::parse(refused->body)["accepted"], false);
    }
    // Unlike the cut, a status fault answers instead of the collector, so this record is not
    // stored; the log below has two lines, without rev-3.
    AddFault({{"match", "/collector/*"}, {"status", 503}, {"count", 1}});
    EXPECT_EQ(post({{"id", "rev-3"}, {"source", "x"}, {"revenue", 1}, {"currency", "USD"}})->status, 503);

    std::vector<json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    // Only the two accepted records, in the order they came, whatever was repeated, refused or
    // failed in between.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], second);
    // The repeat of the first record and the retry of the second.
    EXPECT_EQ(Stats()["collector"]["duplicates"], 2);

    // A restarted collector knows the ids already in its log.
    Start({"--collector-log", log.string()});
    EXPECT_EQ(post(first)->status, 200);
    // Posts the record once more, so after the restart it has been sent twice, and still the log
    // keeps its two lines.
    EXPECT_EQ(json::parse(post(first)->body)["duplicate"], true);
    std::string logText = ReadFile(log);
    EXPECT_EQ(std::count(logText.begin(), logText.end(), '\n'), 2);
}

// Passes the secrets in each place a request can hold them, then searches the log for them.
TEST_F(StorageEmulatorTest, LogNamesRequestsButNeverTheSecrets) {
    std::string grant = std::string("grant_type=refresh_token&refresh_token=") + RefreshToken;
    std::string clientParams = std::string("&client_id=") + AppKey + "&client_secret=" + AppSecret;
    std::string token = Token();
    // The query string is the riskiest place, since a log line that prints the whole target would
    // include it.
    Client().Post("/oauth2/token?" + grant + clientParams, "", "application/json");
    Client().Post("/oauth2/token", grant + clientParams, "application/x-www-form-urlencoded");
    DownloadPath("/catalogue/mods.json", token);
    // The app secret under the wrong scheme: a refused header must not be echoed in the log
    // either.
    Client().Post("/2/files/download",
                  {{"Authorization", std::string("Basic ") + AppSecret}, {"Dropbox-API-Arg", "{}"}}, "", "");
    // Stopped before the log is read, so that it is complete; a status of 0 also shows that
    // SIGTERM ends the emulator in an orderly way.
    EXPECT_EQ(Emulator().Stop(), 0);

    std::string log = Emulator().StderrText();
    // Shows that requests are logged at all; otherwise the search for secrets would pass on an
    // empty log.
    EXPECT_NE(log.find("POST /oauth2/token 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /2/files/download 200"), std::string::npos) << log;
    for (const std::string& secret : {std::string(AppSecret), std::string(RefreshToken), token})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

// A connection of its own, written to and read from by the test.
class RawConnection {
public:
    // Throws if it cannot connect, so an object that exists holds an open socket.
    explicit RawConnection(int port) {
        // Close-on-exec keeps child processes from inheriting the socket, which would hold the
        // connection open after this object has closed it.
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawConnection() { ::close(_fd); }
    // The object owns its descriptor; a copy would close it a second time, perhaps after the
    // number had been given to another socket.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False if the connection is gone or the kernel took only part of the bytes. MSG_NOSIGNAL
    // matters because writing to a connection the server has closed would otherwise raise SIGPIPE
    // and end the whole test program.
    bool Send(const std::string& bytes) const {
        return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What has come so far, waiting up to `wait` for the first of it.
    std::string Received(std::chrono::milliseconds wait) const {
        std::string got;
        pollfd pfd{_fd, POLLIN, 0};
        // Waits in full only while nothing has come; after the first bytes it takes what is ready
        // and returns. A long answer may therefore be returned in part.
        while (::poll(&pfd, 1, got.empty() ? static_cast<int>(wait.count()) : 0) > 0) {
            char chunk[4096];
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
            // The server's closing or an error ends the reading, but what came before it is still
            // returned.
            if (n <= 0) break;
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Whether the server has closed the connection, looking without waiting.
    bool Closed() const {
        // A closed connection polls as readable and then reads 0 bytes or fails. Waiting data is
        // read and thrown away, and counts as open, so read any answer you need before calling
        // this.
        pollfd pfd{_fd, POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0) return false;
        char chunk[4096];
        return ::recv(_fd, chunk, sizeof chunk, 0) <= 0;
    }

private:
    int _fd = -1;
};

// 200 clients that hold their connections, most sending their headers a byte at a time and the
// rest idle after a request, leave the emulator serving everyone else.
TEST_F(StorageEmulatorTest, SlowAndIdleClientsDoNotHoldUpOthers) {
    // Starts the emulator here, before the second thread exists.
    const int port = Emulator().Port();
    std::vector<std::unique_ptr<RawConnection>> idle, slow;
    // Guards the list of slow clients, which grows, and may move its storage, while the other
    // thread walks through it.
    std::mutex slowMutex;
    // Each slow client sends a byte well within the read timeout, so it is never let go.
    std::atomic<bool> done{false};
    // Keeps the slow clients alive from the moment they join, as connecting them all takes time.
    // The results of Send are ignored, since a lost client is not what this test is about.
    std::thread dribble([&] {
        while (!done) {
            {
                std::lock_guard lock(slowMutex);
                for (const auto& connection : slow) connection->Send("X");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    for (int i = 0; i < 150; ++i) {
        auto connection = std::make_unique<RawConnection>(port);
        // Ends after one header line without the blank line, so the request stays unfinished and
        // the X bytes that follow just lengthen the next header.
        EXPECT_TRUE(connection->Send("GET /_emulator/stats HTTP/1.1\r\nHost: x\r\n"));
        // Locked only for the insertion, so that connecting and sending do not hold up the other
        // thread.
        std::lock_guard lock(slowMutex);
        slow.push_back(std::move(connection));
    }
    for (int i = 0; i < 50; ++i) {
        // These send a complete request and leave the answer unread until later, holding their
        // connections open meanwhile.
        idle.push_back(std::make_unique<RawConnection>(port));
        EXPECT_TRUE(idle.back()->Send("GET /_emulator/stats HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // The client gives up after 20 s: a fixed pool of threads, all held, never took the request.
    const std::string token = Token();
    // Kept for comparison after the join: a fatal assertion before it would leave the function
    // with the thread still running, which ends the program.
    std::string downloaded;
    if (auto download = token.empty() ? httplib::Result{nullptr, httplib::Error::Unknown}
                                      : DownloadPath("/catalogue/mods.json", token))
        downloaded = download->body;
    // The idle ones were answered too, all within one watchdog.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t answered = 0;
    for (const auto& connection : idle) {
        // What is left of the shared deadline, so that 50 silent clients cost 20 seconds together
        // and not each. Clamped at zero below, because a negative wait would make poll block
        // without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!connection->Received(std::max(left, std::chrono::milliseconds(0))).empty()) ++answered;
    }
    EXPECT_EQ(answered, idle.size());
    // The thread sees this after its current sleep at the latest, so the join takes about half a
    // second.
    done = true;
    dribble.join();
    EXPECT_EQ(downloaded, CatalogueBytes);
}

// A client that sends its headers a byte at a time, each well within the read timeout, is let
// go once they have taken ten seconds in all, on a fresh connection or on one kept after an
// answer, and others are served meanwhile.
TEST_F(StorageEmulatorTest, TricklingHeadersAreCutOffAfterTheirTimeInAll) {
    using std::chrono::steady_clock;
    // Both connections below are opened by hand, so the port is fetched once, which also starts
    // the emulator.
    const int port = Emulator().Port();
    // How a connection begins: "before" is a complete request to be answered first, or empty for
    // none.
    struct Shape {
        const char* name;
        std::string before;
    };
    const std::vector<Shape> shapes = {
        {"fresh connection", ""},
        {"kept connection", "GET /_emulator/stats HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Shape& shape : shapes) {
        connections.push_back(std::make_unique<RawConnection>(port));
        if (!shape.before.empty()) {
            ASSERT_TRUE(connections.back()->Send(shape.before));
            // Waits for the answer, so the connection is known to be in its kept state. Reading it
            // also clears the input, which would otherwise be taken for a sign of an open
            // connection later.
            EXPECT_NE(connections.back()->Received(std::chrono::seconds(20)).find(" 200 "), std::string::npos)
                << shape.name;
        }
        // The last header has no line end, so each "a" sent later extends its value and the
        // headers never finish.
        ASSERT_TRUE(connections.back()->Send("GET /_emulator/stats HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    }
    const auto start = steady_clock::now();
    const auto watchdog = start + std::chrono::seconds(40);
    // Empty while a connection is open; set once, to the time at which its closing was noticed.
    std::vector<std::optional<steady_clock::duration>> cutAfter(shapes.size());
    bool servedMeanwhile = false;
    // Goes on until both have been cut, or stops at the watchdog so that a missing cut fails the
    // test instead of hanging it.
    while (steady_clock::now() < watchdog &&
           std::any_of(cutAfter.begin(), cutAfter.end(), [](const auto& cut) { return !cut; })) {
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            if (cutAfter[i]) continue;
            // Looks before sending, as a closed connection needs no more bytes. Checks come about
            // a second apart, so the times are that coarse.
            if (connections[i]->Closed())
                cutAfter[i] = steady_clock::now() - start;
            else
                connections[i]->Send("a");
        }
        // One success is enough, and the first try falls in the first round, while both slow
        // clients are still connected.
        if (!servedMeanwhile) {
            auto result = Client().Get("/_emulator/stats");
            servedMeanwhile = result && result->status == 200;
        }
        // The pace of the trickle, a byte a second per client, not a wait for an outcome.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_TRUE(servedMeanwhile);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        ASSERT_TRUE(cutAfter[i]) << shapes[i].name << " was still open after the watchdog";
        // Counted from the connection's answer or acceptance, a little before `start`.
        EXPECT_GE(*cutAfter[i], std::chrono::seconds(8)) << shapes[i].name;
    }
}

// A request body past 1 MiB is refused, chunked or not, and never read whole; one below is read.
TEST_F(StorageEmulatorTest, RequestBodiesPastTheLimitAreRefusedChunkedOrNot) {
    // The limit has to hold however the length is given, so the same oversized body is sent in
    // chunks, with a declared length and on a request that needs no body.
    const int port = Emulator().Port();
    const std::string record = json{{"id", "chunked"}, {"source", "banner"}, {"revenue", 1}, {"currency", "USD"}}.dump();
    // Builds a chunked request: each piece has its size in hex in front, so a full piece of 65536
    // bytes starts with "10000", and a chunk of size 0 ends the body.
    auto chunked = [](const std::string& body) {
        std::string out = "POST /collector/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 65536) {
            const std::string piece = body.substr(at, 65536);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    // Trailing spaces are still valid JSON, so this shows that chunked bodies work below the limit
    // and that the refusals below are about size.
    RawResponse small = RawExchange(port, chunked(record + std::string(1000, ' ')));
    EXPECT_EQ(small.status, 200) << small.body;

    // Valid JSON all the same, padded past the limit: read whole, it would be accepted.
    const std::string padded = record + std::string(3 * 1024 * 1024, ' ');
    // The third request is a GET with a chunked body; it reuses the one built above by cutting off
    // its headers, four characters past the start of the blank line.
    for (const std::string& request :
         {chunked(padded), "POST /collector/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                           "application/json\r\nContent-Length: " + std::to_string(padded.size()) + "\r\n\r\n" + padded,
          "GET /_emulator/stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" +
              chunked(padded).substr(chunked(padded).find("\r\n\r\n") + 4)}) {
        RawResponse big = RawExchange(port, request);
        // The answer is 413, or the connection is cut before the client has read it.
        EXPECT_TRUE(big.status == 413 || (big.status == 0 && big.closedByServer)) << big.status << " " << big.body;
    }
    // Only the small record. Had one of the large ones been read whole and parsed, its identical
    // id would at least have been acknowledged with a 200 above.
    EXPECT_EQ(Stats()["collector"]["accepted"], 1);
}

// A file is sent from disk as it goes out: the emulator never holds a large one in memory.
TEST_F(StorageEmulatorTest, LargeFilesAreStreamedFromDisk) {
    // Well above the 128 MiB allowed at the end, so an emulator that loaded the file whole would
    // be bound to exceed it.
    constexpr std::uintmax_t Size = 192u * 1024 * 1024;
    {
        // Creates the file empty and closes it; resizing then fills it with zeros, without the
        // test having to write 192 MiB itself.
        std::ofstream(_root / "Mods/Huge.zip", std::ios::binary);
    }
    fs::resize_file(_root / "Mods/Huge.zip", Size);
    const std::string token = Token();
    std::uintmax_t received = 0;
    auto client = Client();
    // The receiver only counts the bytes, so the test does not hold the file in memory either;
    // returning true tells the client to go on.
    auto result = client.Get("/2/files/download",
                             {{"Authorization", "Bearer " + token}, {"Dropbox-API-Arg", R"({"path": "/Mods/Huge.zip"})"}},
                             [&](const char*, std::size_t length) {
                                 received += length;
                                 return true;
                             });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(received, Size);
    // The kernel keeps the peak until the process ends, so it can be read after the download but
    // only while the emulator is still running.
    std::ifstream status("/proc/" + std::to_string(Emulator().Pid()) + "/status");
    std::string line;
    // Stays at -1 if the line is not found, which the assertion below catches before the
    // comparison could pass for no reason.
    long peakKb = -1;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) peakKb = std::stol(line.substr(6));
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 128 * 1024) << "the emulator's peak memory, in KiB, after sending " << Size << " bytes";
}

// Needs no fixture, as no server has to run: these processes are meant to print or complain and
// then exit.
TEST(StorageEmulatorCommandLine, HelpDocumentsFaultsAndBadArgumentsFail) {
    TempFolder temp;
    ChildProcess help({EmulatorProcess::Binary().string(), "--help"}, temp.Path() / "help.err");
    std::string text = help.ReadAll(std::chrono::seconds(20));
    EXPECT_EQ(help.Wait(std::chrono::seconds(20)), 0);
    // Checks that the fault options are mentioned at all, not how they are worded.
    for (const char* word : {"--fault", "cut_after", "stall_ms", "short_by", "retry_after", "/_emulator/stats"})
        EXPECT_NE(text.find(word), std::string::npos) << word;

    // One fault each: no root folder, a status that is not a number, and a port above 65535. The
    // rest of the line is complete, so the refusal can be put down to that one thing.
    const std::vector<std::vector<std::string>> bad = {
        {"--app-key", "k", "--app-secret", "s", "--refresh-token", "t"},
        {"--root", temp.Path().string(), "--app-key", "k", "--app-secret", "s", "--refresh-token", "t", "--fault",
         "match=*,status=abc"},
        {"--root", temp.Path().string(), "--app-key", "k", "--app-secret", "s", "--refresh-token", "t", "--port",
         "70000"},
    };
    for (const auto& args : bad) {
        // The program's own path has to come first, as in any argument list.
        std::vector<std::string> argv = {EmulatorProcess::Binary().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess run(argv, temp.Path() / "bad.err");
        auto status = run.Wait(std::chrono::seconds(20));
        // No status means that it was still running after 20 seconds, having perhaps started to
        // serve instead of refusing.
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
    }
}

}  // namespace
