#include "tools/storage_emulator/StorageEmulator.h"

#include "tools/storage_emulator/Collector.h"
#include "tools/storage_emulator/EmulatorStats.h"
#include "tools/storage_emulator/StorageRoot.h"
#include "tools/storage_emulator/TokenStore.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tools::storage_emulator {

namespace {

using nlohmann::json;

constexpr const char* TokenPath = "/oauth2/token";
constexpr const char* DownloadPath = "/2/files/download";
constexpr const char* CollectorPath = "/collector/events";
constexpr const char* JsonType = "application/json";
constexpr const char* TextType = "text/plain; charset=utf-8";

// Each kind of endpoint answers errors in its own shape.
enum class Endpoint : std::uint8_t { Token, Download, Collector };

// Held across both the write and the flush, so lines from different server threads come out one
// after another.
std::mutex logMutex;

void LogLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Reads res.status, so it has to run after the answer has been made.
void LogRequest(const httplib::Request& req, const httplib::Response& res, const std::optional<FaultRule>& rule) {
    // req.path has no query string, where the official JavaScript SDK puts the secrets.
    std::string line = req.method + " " + req.path + " " + std::to_string(res.status);
    // A rule can carry text that is not UTF-8. The strict default of dump would throw here, after
    // the answer was already built; the replace handler writes U+FFFD instead.
    if (rule) line += " fault " + rule->ToJson().dump(-1, ' ', false, json::error_handler_t::replace);
    LogLine(line);
}

void SetJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Text that came from a client or the command line may not be UTF-8; never fail on it.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), JsonType);
}

void SetText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, TextType);
}

// Builds the error shape of the download endpoint. ApiError("path", "not_found") gives the summary
// "path/not_found/.." and the error {".tag": "path", "path": {".tag": "not_found"}}: the tag
// appears both as the value of ".tag" and as the key that holds the inner tag.
json ApiError(const std::string& tag, const std::string& subTag = {}) {
    if (subTag.empty()) return {{"error_summary", tag + "/.."}, {"error", {{".tag", tag}}}};
    return {{"error_summary", tag + "/" + subTag + "/.."}, {"error", {{".tag", tag}, {tag, {{".tag", subTag}}}}}};
}

// Sends the same number of seconds in the header and in the body, so a client may read either.
void SetRateLimited(httplib::Response& res, int retryAfter) {
    res.set_header("Retry-After", std::to_string(retryAfter));
    SetJson(res, 429,
            {{"error_summary", "too_many_requests/.."},
             {"error", {{"reason", {{".tag", "too_many_requests"}}}, {"retry_after", retryAfter}}}});
}

void SetOAuthError(httplib::Response& res, const std::string& error, const std::string& description) {
    SetJson(res, 400, {{"error", error}, {"error_description", description}});
}

// Picks the answer for a rule that has a status. The order decides: a body given by the rule wins,
// then 429, then the collector's JSON, then server errors, and only then the shapes that depend on
// endpoint and status. What is left, such as a 404 on a download, becomes the plain text "injected
// fault 404".
void SetInjectedStatus(Endpoint endpoint, const FaultRule& rule, httplib::Response& res) {
    // A negative value means the rule set none and becomes 1 second, while an explicit 0 is sent
    // as 0.
    int retryAfter = rule.retryAfter >= 0 ? rule.retryAfter : 1;
    // The rule's own body goes out as plain text even when it holds JSON, but a 429 keeps its
    // Retry-After header.
    if (rule.body) {
        if (rule.status == 429) res.set_header("Retry-After", std::to_string(retryAfter));
        SetText(res, rule.status, *rule.body);
        return;
    }
    // Tested before the endpoint, so a rate limit looks the same on all three, the collector
    // included.
    if (rule.status == 429) {
        SetRateLimited(res, retryAfter);
        return;
    }
    if (endpoint == Endpoint::Collector) {
        SetJson(res, rule.status, {{"accepted", false}, {"error", "injected fault"}});
        return;
    }
    if (rule.status >= 500) {
        SetText(res, rule.status, rule.status == 503 ? "Service Unavailable" : "Internal Server Error");
        return;
    }
    if (endpoint == Endpoint::Download && rule.status == 401) {
        SetJson(res, 401, ApiError("invalid_access_token"));
    } else if (endpoint == Endpoint::Download && rule.status == 409) {
        SetJson(res, 409, ApiError("path", "not_found"));
    } else if (endpoint == Endpoint::Token && rule.status == 400) {
        SetOAuthError(res, "invalid_request", "injected fault");
    } else if (endpoint == Endpoint::Token && rule.status == 401) {
        SetJson(res, 401, {{"error", "invalid_client"}, {"error_description", "injected fault"}});
    } else {
        SetText(res, rule.status, "injected fault " + std::to_string(rule.status));
    }
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. The sizes are compared
// first because it reads given.size() bytes from both strings.
bool EqualSecret(const std::string& given, const std::string& expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Strict decoder for the Basic header: no blanks or line breaks, a length divisible by 4, and at
// most two "=" at the end. "YTpi" has the values 24, 19, 41 and 34, which join to 0x613A62 and
// come out as "a:b". Empty text decodes to empty bytes, not to nullopt.
std::optional<std::string> DecodeBase64(const std::string& text) {
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return std::nullopt;
        // Padding may only close the text, so a digit after "=" refuses the whole input.
        if (padding > 0) return std::nullopt;
        // The buffer is never cleared. At most 12 of its low bits are still wanted at a time;
        // older ones are masked off below or fall out at the top, which is well defined for an
        // unsigned type.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if ((text.size() % 4) != 0 || padding > 2) return std::nullopt;
    return bytes;
}

// The size test keeps std::equal from reading past a shorter text. The casts are needed because
// std::tolower is undefined for a negative char, which a byte of 0x80 or more can be.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Parses the raw target instead of using req.params, because httplib also puts the fields of a
// form body there and AnswerToken has to tell the two sources apart. A target without "?" gives an
// empty map.
httplib::Params QueryParams(const httplib::Request& req) {
    httplib::Params params;
    if (auto question = req.target.find('?'); question != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(question + 1), params);
    return params;
}

std::string DownloadErrorText(const std::string& detail) {
    return "Error in call to API function \"files/download\": " + detail;
}

// Sends the body through a content provider, so that it can be cut, stalled or declared
// longer than it is, and so that a download counts as in progress until its last byte. A file
// is read from disk a piece at a time as it goes out, never held in memory whole.
void StreamBody(httplib::Response& res, const std::optional<FaultRule>& rule, FaultTable& faults,
                std::shared_ptr<EmulatorStats::DownloadSlot> slot, std::optional<Download> file) {
    bool shapes = rule && rule->ShapesBody();
    if (!shapes && !slot && !file) return;
    // Reads [offset, offset + length) of the body into `into`; false when it cannot.
    std::function<bool(std::size_t, std::size_t, char*)> read;
    std::size_t size = 0;
    std::string contentType = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (file) {
        size = static_cast<std::size_t>(file->size);
        contentType = "application/octet-stream";
        read = [in = std::move(file->file)](std::size_t offset, std::size_t length, char* into) {
            in->clear();
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(into, static_cast<std::streamsize>(length));
            return in->gcount() == static_cast<std::streamsize>(length);
        };
    } else {
        auto body = std::make_shared<std::string>(std::move(res.body));
        size = body->size();
        read = [body](std::size_t offset, std::size_t length, char* into) {
            std::memcpy(into, body->data() + offset, length);
            return true;
        };
    }
    res.body.clear();

    std::size_t sent = size;
    std::size_t declared = size;
    int stallMs = 0;
    if (shapes) {
        if (rule->cutAfter >= 0)
            sent = std::min(size, static_cast<std::size_t>(rule->cutAfter));
        else if (rule->stallMs > 0)
            sent = 0;
        declared = size + static_cast<std::size_t>(rule->shortBy);
        stallMs = rule->stallMs;
    }
    if (declared == 0) {
        res.set_content("", contentType);
        return;
    }
    constexpr std::size_t Piece = 64 * 1024;
    res.set_content_provider(declared, contentType,
                             [read = std::move(read), buffer = std::vector<char>(Piece), sent, declared, stallMs,
                              &faults, slot = std::move(slot)](std::size_t offset, std::size_t length,
                                                               httplib::DataSink& sink) mutable {
                                 if (offset < sent) {
                                     std::size_t chunk = std::min({sent - offset, length, Piece});
                                     if (!read(offset, chunk, buffer.data())) return false;
                                     // The slot is free before the client can hold the last byte, so a client that has
                                     // the whole body never sees its download still counted.
                                     if (offset + chunk == declared) slot.reset();
                                     return sink.write(buffer.data(), chunk);
                                 }
                                 if (stallMs > 0) faults.Wait(std::chrono::milliseconds(stallMs));
                                 // Returning false makes the server close the connection with the body unfinished.
                                 return false;
                             });
}

// The server's connections, each served on a thread of its own from the pool: a thread is made
// whenever every one is busy, up to `limit`, and kept for later connections. The server serves a
// connection on one thread from its first byte to its close, so with a fixed pool a few hundred
// slow or idle clients held every thread and others waited for them.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t limit) : _limit(limit) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        if (_jobs.size() > _idle && _threads.size() < _limit) _threads.emplace_back([this] { Work(); });
        _wake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        for (std::thread& thread : _threads)
            if (thread.joinable()) thread.join();
    }

private:
    void Work() {
        std::unique_lock lock(_mutex);
        for (;;) {
            ++_idle;
            _wake.wait(lock, [&] { return !_jobs.empty() || _stopping; });
            --_idle;
            // Connections already taken are served to their end before the pool stops.
            if (_jobs.empty()) return;
            std::function<void()> job = std::move(_jobs.front());
            _jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t _limit;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::vector<std::thread> _threads;
    std::size_t _idle = 0;
    bool _stopping = false;
};

// A request's headers have this long in all, counted from the moment its connection is ready
// for it. The read timeout only bounds the silence between two bytes, so a client that sent a
// byte every few seconds held its connection and its thread for as long as it liked.
constexpr std::chrono::seconds HeaderTime{10};

// Shuts a connection down once its request's headers are late, so that the read waiting for
// them ends and the thread is free. The server serves each connection on one thread from its
// first byte to its close, so the connection being served is known per thread. The watch keeps
// a duplicate of the socket: the server closes its own when the connection ends, and a number
// it closed could already name another client's socket when the deadline passes.
class HeaderDeadlines {
public:
    HeaderDeadlines() : _monitor([this] { Monitor(); }) {}
    ~HeaderDeadlines() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _monitor.join();
    }
    HeaderDeadlines(const HeaderDeadlines&) = delete;
    HeaderDeadlines& operator=(const HeaderDeadlines&) = delete;

    // Watches the calling thread's connection for as long as it lives.
    class Connection {
    public:
        Connection(HeaderDeadlines& deadlines, int sock) : _deadlines(deadlines) {
            std::lock_guard lock(deadlines._mutex);
            _id = ++deadlines._lastId;
            deadlines._watched[_id] = {::dup(sock), Clock::now() + HeaderTime};
            current = this;
            deadlines._wake.notify_all();
        }
        ~Connection() {
            std::lock_guard lock(_deadlines._mutex);
            auto found = _deadlines._watched.find(_id);
            if (found->second.fd >= 0) ::close(found->second.fd);
            _deadlines._watched.erase(found);
            current = nullptr;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

    private:
        friend class HeaderDeadlines;
        HeaderDeadlines& _deadlines;
        std::uint64_t _id = 0;
    };

    // The calling thread's request has all its headers: what it does next is not bounded here.
    static void HeadersRead() { Set(Clock::time_point::max()); }
    // The calling thread's connection has answered and may read its next request.
    static void Answered() { Set(Clock::now() + HeaderTime); }

private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        int fd = -1;
        Clock::time_point deadline;
    };

    static void Set(Clock::time_point deadline) {
        if (current == nullptr) return;
        HeaderDeadlines& deadlines = current->_deadlines;
        std::lock_guard lock(deadlines._mutex);
        deadlines._watched[current->_id].deadline = deadline;
        deadlines._wake.notify_all();
    }

    void Monitor() {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto& [id, watched] : _watched) {
                if (watched.deadline <= now) {
                    if (watched.fd >= 0) ::shutdown(watched.fd, SHUT_RDWR);
                    watched.deadline = Clock::time_point::max();
                }
                next = std::min(next, watched.deadline);
            }
            if (next == Clock::time_point::max())
                _wake.wait(lock);
            else
                _wake.wait_until(lock, next);
        }
    }

    static thread_local Connection* current;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::map<std::uint64_t, Watched> _watched;
    std::uint64_t _lastId = 0;
    bool _stopping = false;
    std::thread _monitor;
};

thread_local HeaderDeadlines::Connection* HeaderDeadlines::current = nullptr;

// The server's own way of serving an accepted connection to its close. It is private to the
// server class, so the override below, which has to wrap it to watch the connection's socket,
// calls the library's implementation by its symbol.
extern "C" bool ServeAcceptedConnection(httplib::Server* server, socket_t sock) __asm__(
    "_ZN7httplib6Server24process_and_close_socketEi");

// The server, with room for many connections waiting to be accepted: its own backlog of five
// made a burst of clients wait for their connection attempts to be retried, seconds each.
// Each connection's headers are held to their deadline.
class Server final : public httplib::Server {
public:
    void WidenBacklog() { ::listen(svr_sock_, 1024); }

private:
    bool process_and_close_socket(socket_t sock) override {
        HeaderDeadlines::Connection watched(_deadlines, sock);
        return ServeAcceptedConnection(this, sock);
    }

    HeaderDeadlines _deadlines;
};

// Request bodies are refused past this: the emulator's answers need far less, and a body sent
// in chunks declares no length the server could refuse up front.
constexpr std::size_t MaxRequestBody = 1024 * 1024;

}  // namespace

struct StorageEmulator::State {
    // The parameter has been moved from by the time the other members are built, so they must read
    // this->settings and not settings.
    explicit State(Settings settings)
        : settings(std::move(settings)),
          root(this->settings.root),
          tokens(this->settings.tokenLifetime),
          collector(this->settings.collectorLog) {
        for (auto& rule : this->settings.faults) faults.Add(rule);
    }

    Settings settings;
    StorageRoot root;
    TokenStore tokens;
    Collector collector;
    FaultTable faults;
    EmulatorStats stats;
    Server server;

    // Counts the request, takes its fault, waits out a delay, and answers an injected status
    // in place of `answer`; body faults then shape whatever answer was made.
    // An answer that sends a file leaves it in `file`.
    template <class Answer>
    void Serve(Endpoint endpoint, const std::string& matchPath, const httplib::Request& req, httplib::Response& res,
               std::shared_ptr<EmulatorStats::DownloadSlot> slot, Answer&& answer,
               std::optional<tools::storage_emulator::Download>* file = nullptr) {
        stats.Count(matchPath);
        std::optional<FaultRule> rule = faults.Take(matchPath);
        if (rule && rule->delayMs > 0) faults.Wait(std::chrono::milliseconds(rule->delayMs));
        if (rule && rule->status != 0)
            SetInjectedStatus(endpoint, *rule, res);
        else
            answer();
        if (res.status != 206) {
            // The server applies a Range header to every answer; only a file is sent in parts.
            // The request object is the server's own, not const.
            const_cast<httplib::Request&>(req).ranges.clear();
        }
        LogRequest(req, res, rule);
        StreamBody(res, rule, faults, std::move(slot), file ? std::move(*file) : std::nullopt);
    }

    void Token(const httplib::Request& req, httplib::Response& res) {
        Serve(Endpoint::Token, TokenPath, req, res, nullptr, [&] { AnswerToken(req, res); });
    }

    // Checks in a fixed order: parameters, client authentication, grant type, refresh token. The
    // first failure decides the answer, and each refusal has status 400, invalid_client included.
    // Parameters may come from the query, from a form body or from both, as long as no name occurs
    // twice.
    void AnswerToken(const httplib::Request& req, httplib::Response& res) {
        httplib::Params params = QueryParams(req);
        if (StartsWithNoCase(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded")) {
            httplib::Params form;
            httplib::detail::parse_query_text(req.body, form);
            for (auto& [key, value] : form) {
                if (params.count(key) != 0) {
                    SetOAuthError(res, "invalid_request", "parameter given twice: " + key);
                    return;
                }
            }
            // A multimap insert keeps the entries already there, so names doubled inside the form
            // are still visible to the check below. An empty body passes whatever its type, which
            // lets a client send everything in the query.
            params.insert(form.begin(), form.end());
        } else if (!req.body.empty()) {
            SetOAuthError(res, "invalid_request", "the body must be application/x-www-form-urlencoded");
            return;
        }
        // client_id=a&client_id=b gives a count of 2 and is refused. After this loop each name has
        // one value, so the find in param cannot pick between two.
        for (auto& [key, value] : params) {
            if (params.count(key) != 1) {
                SetOAuthError(res, "invalid_request", "parameter given twice: " + key);
                return;
            }
        }
        auto param = [&](const char* key) -> std::optional<std::string> {
            auto found = params.find(key);
            return found == params.end() ? std::nullopt : std::optional(found->second);
        };

        std::optional<std::string> clientId = param("client_id");
        std::optional<std::string> clientSecret = param("client_secret");
        std::string authorization = req.get_header_value("Authorization");
        if (!authorization.empty()) {
            // Either parameter next to the header is already a second method, even when the values
            // agree.
            if (clientId || clientSecret) {
                SetOAuthError(res, "invalid_request", "more than one client authentication method");
                return;
            }
            std::optional<std::string> decoded;
            // Any other scheme leaves decoded empty and ends in the same error as bad Base64 or a
            // missing colon.
            if (StartsWithNoCase(authorization, "Basic ")) decoded = DecodeBase64(authorization.substr(6));
            std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
            if (colon == std::string::npos) {
                SetOAuthError(res, "invalid_request", "malformed Authorization header");
                return;
            }
            // Only the first colon separates, so "a:b:c" is the id "a" with the secret "b:c".
            clientId = decoded->substr(0, colon);
            clientSecret = decoded->substr(colon + 1);
        }
        if (!clientId) {
            SetOAuthError(res, "invalid_client", "no client authentication");
            return;
        }
        // A missing secret gets the same answer as a wrong one, and it is tested before it is
        // dereferenced.
        if (!EqualSecret(*clientId, settings.appKey) || !clientSecret ||
            !EqualSecret(*clientSecret, settings.appSecret)) {
            SetOAuthError(res, "invalid_client", "Invalid client_id or client_secret");
            return;
        }

        std::optional<std::string> grantType = param("grant_type");
        if (!grantType) {
            SetOAuthError(res, "invalid_request", "No grant_type");
            return;
        }
        if (*grantType != "refresh_token") {
            SetOAuthError(res, "unsupported_grant_type", "grant_type is not supported");
            return;
        }
        std::optional<std::string> refreshToken = param("refresh_token");
        // An empty token counts as missing and gives invalid_request; one that is present but
        // different gives invalid_grant below.
        if (!refreshToken || refreshToken->empty()) {
            SetOAuthError(res, "invalid_request", "No refresh_token");
            return;
        }
        if (!EqualSecret(*refreshToken, settings.refreshToken)) {
            SetOAuthError(res, "invalid_grant", "refresh token is invalid or revoked");
            return;
        }
        // Issue is called only here, after every check has passed, so a refused request creates no
        // token.
        SetJson(
            res, 200,
            {{"access_token", tokens.Issue()}, {"token_type", "bearer"}, {"expires_in", tokens.Lifetime().count()}});
    }

    void Download(const httplib::Request& req, httplib::Response& res) {
        std::string arg =
            req.has_header("Dropbox-API-Arg") ? req.get_header_value("Dropbox-API-Arg") : QueryParamValue(req, "arg");
        json parsed = json::parse(arg, nullptr, false);
        std::optional<std::string> storagePath;
        if (parsed.is_object() && parsed.contains("path") && parsed["path"].is_string())
            storagePath = parsed["path"].get<std::string>();

        std::optional<tools::storage_emulator::Download> sent;
        Serve(
            Endpoint::Download, storagePath.value_or(DownloadPath), req, res, stats.BeginDownload(),
            [&] { AnswerDownload(req, res, arg, parsed, storagePath, sent); }, &sent);
    }

    // An absent parameter and an empty one both give an empty string, which AnswerDownload reports
    // as a missing argument.
    static std::string QueryParamValue(const httplib::Request& req, const char* key) {
        httplib::Params params = QueryParams(req);
        auto found = params.find(key);
        return found == params.end() ? std::string() : found->second;
    }

    void AnswerDownload(const httplib::Request& req, httplib::Response& res, const std::string& arg, const json& parsed,
                        const std::optional<std::string>& storagePath,
                        std::optional<tools::storage_emulator::Download>& sent) {
        std::string authorization = req.get_header_value("Authorization");
        if (authorization.empty()) {
            SetText(
                res, 400,
                DownloadErrorText("Must provide HTTP header \"Authorization\" or URL parameter \"authorization\"."));
            return;
        }
        if (!StartsWithNoCase(authorization, "Bearer") || (authorization.size() > 6 && authorization[6] != ' ')) {
            // Never echo the header: it may hold a secret.
            SetText(res, 400,
                    DownloadErrorText("Invalid authorization value in HTTP header \"Authorization\".  Expecting "
                                      "\"Bearer <oauth2-access-token>\"."));
            return;
        }
        std::string token = authorization.substr(6);
        token.erase(0, token.find_first_not_of(' '));
        switch (tokens.Verify(token)) {
            case TokenStore::Check::Valid:
                break;
            case TokenStore::Check::Expired:
                SetJson(res, 401, ApiError("expired_access_token"));
                return;
            case TokenStore::Check::Unknown:
                SetJson(res, 401, ApiError("invalid_access_token"));
                return;
        }

        if (arg.empty()) {
            SetText(res, 400,
                    DownloadErrorText("Must provide HTTP header \"Dropbox-API-Arg\" or URL parameter \"arg\"."));
            return;
        }
        bool headerSafe = std::all_of(arg.begin(), arg.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        if (!headerSafe) {
            SetText(res, 400,
                    DownloadErrorText("HTTP header \"Dropbox-API-Arg\": could not decode input as JSON "
                                      "(write DEL and non-ASCII characters as \\uXXXX)"));
            return;
        }
        if (parsed.is_discarded()) {
            SetText(res, 400, DownloadErrorText("HTTP header \"Dropbox-API-Arg\": could not decode input as JSON"));
            return;
        }
        if (!parsed.is_object()) {
            SetText(res, 400,
                    DownloadErrorText("request body: expected object, got " + std::string(parsed.type_name())));
            return;
        }
        if (!parsed.contains("path")) {
            SetText(res, 400, DownloadErrorText("request body: missing required field 'path'"));
            return;
        }
        if (!storagePath) {
            SetText(res, 400,
                    DownloadErrorText("request body: path: expected string, got " +
                                      std::string(parsed["path"].type_name())));
            return;
        }
        const std::string& path = *storagePath;
        if (path.rfind("id:", 0) == 0 || path.rfind("rev:", 0) == 0 || path.rfind("ns:", 0) == 0) {
            SetJson(res, 409, ApiError("path", "not_found"));
            return;
        }
        if (path.empty() || path[0] != '/') {
            SetText(res, 400,
                    DownloadErrorText(
                        "request body: path: '" + HeaderSafePath(path) +
                        "' did not match pattern '(/(.|[\\r\\n])*|id:.*)|(rev:[0-9a-f]{9,})|(ns:[0-9]+(/.*)?)'"));
            return;
        }

        StoredFile file;
        switch (root.Resolve(path, file)) {
            case StorageRoot::Lookup::Found:
                break;
            case StorageRoot::Lookup::NotFound:
                SetJson(res, 409, ApiError("path", "not_found"));
                return;
            case StorageRoot::Lookup::NotFile:
                SetJson(res, 409, ApiError("path", "not_file"));
                return;
            case StorageRoot::Lookup::Malformed:
                SetJson(res, 409, ApiError("path", "malformed_path"));
                return;
        }

        tools::storage_emulator::Download download;
        try {
            download = root.Read(file);
        } catch (const std::exception& error) {
            LogLine(std::string("read failed: ") + error.what());
            SetText(res, 500, "Internal Server Error");
            return;
        }
        res.set_header("Dropbox-API-Result", download.resultHeader);
        res.set_header("ETag", download.etag);
        if (req.get_header_value("If-None-Match") == download.etag) {
            res.status = 304;
            return;
        }
        res.status = req.ranges.empty() ? 200 : 206;
        sent = std::move(download);
    }

    static std::string HeaderSafePath(const std::string& path) {
        std::string dumped = json(path).dump(-1, ' ', true, json::error_handler_t::replace);
        return dumped.substr(1, dumped.size() - 2);
    }

    void CollectorEvent(const httplib::Request& req, httplib::Response& res) {
        Serve(Endpoint::Collector, CollectorPath, req, res, nullptr, [&] {
            json record = json::parse(req.body, nullptr, false);
            if (record.is_discarded()) {
                SetJson(res, 400, {{"accepted", false}, {"error", "body is not JSON"}});
                return;
            }
            try {
                Collector::Outcome outcome = collector.Submit(record);
                json answer = {{"accepted", true}};
                // A repeated event is still a success with status 200; the extra field is the only
                // difference the sender sees.
                if (outcome == Collector::Outcome::Duplicate) answer["duplicate"] = true;
                SetJson(res, 200, answer);
            } catch (const std::invalid_argument& error) {
                SetJson(res, 400, {{"accepted", false}, {"error", error.what()}});
            } catch (const std::exception& error) {
                SetJson(res, 500, {{"accepted", false}, {"error", error.what()}});
            }
        });
    }

    // Takes one rule or an array of them. All are parsed before the first is added, so one bad
    // rule in a list leaves the table as it was.
    void AddFaults(const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        try {
            if (body.is_discarded()) throw std::invalid_argument("body is not JSON");
            std::vector<FaultRule> rules;
            if (body.is_array()) {
                for (const auto& item : body) rules.push_back(FaultRule::FromJson(item));
            } else {
                rules.push_back(FaultRule::FromJson(body));
            }
            for (auto& rule : rules) faults.Add(std::move(rule));
            // Reports the size of the whole table, not how many rules this request added.
            SetJson(res, 200, {{"faults", faults.Rules().size()}});
        } catch (const std::invalid_argument& error) {
            SetJson(res, 400, {{"error", error.what()}});
        }
    }

    json ListFaults() const {
        json list = json::array();
        for (const auto& rule : faults.Rules()) list.push_back(rule.ToJson());
        return {{"faults", list}};
    }

    // Gathers counters from three objects that are read one after another, so under load they need
    // not describe the same instant.
    json Stats() const {
        json value = stats.ToJson();
        value["collector"] = {{"accepted", collector.AcceptedCount()}, {"duplicates", collector.DuplicateCount()}};
        value["tokens"] = {{"issued", tokens.IssuedCount()}};
        return value;
    }

    // A handler that reads its body itself, up to MaxRequestBody, and answers 413 (closing the
    // connection, whose body is left unread) past it, chunked or not.
    template <class Handler>
    static httplib::Server::HandlerWithContentReader Capped(Handler handler) {
        return [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            std::string body;
            bool tooLong = false;
            const bool whole = reader([&](const char* data, std::size_t length) {
                tooLong = body.size() + length > MaxRequestBody;
                if (!tooLong) body.append(data, length);
                return !tooLong;
            });
            if (tooLong || !whole) {
                res.set_header("Connection", "close");
                if (tooLong || res.status == 413) {
                    SetText(res, 413, "Payload Too Large");
                    LogRequest(req, res, std::nullopt);
                } else {
                    SetText(res, 400, "Bad Request");
                }
                return;
            }
            // The request object is the server's own, not const.
            const_cast<httplib::Request&>(req).body = std::move(body);
            handler(req, res);
        };
    }

    void Routes() {
        server.Post(TokenPath, Capped([this](const httplib::Request& req, httplib::Response& res) { Token(req, res); }));
        server.Post(DownloadPath,
                    Capped([this](const httplib::Request& req, httplib::Response& res) { Download(req, res); }));
        server.Get(DownloadPath, [this](const httplib::Request& req, httplib::Response& res) { Download(req, res); });
        server.Post(CollectorPath,
                    Capped([this](const httplib::Request& req, httplib::Response& res) { CollectorEvent(req, res); }));

        auto control = [this](auto handler) {
            return [this, handler](const httplib::Request& req, httplib::Response& res) {
                handler(req, res);
                LogRequest(req, res, std::nullopt);
            };
        };
        server.Post("/_emulator/faults", Capped(control([this](const httplib::Request& req, httplib::Response& res) {
                        AddFaults(req, res);
                    })));
        server.Get("/_emulator/faults", control([this](const httplib::Request&, httplib::Response& res) {
                       SetJson(res, 200, ListFaults());
                   }));
        server.Delete("/_emulator/faults", Capped(control([this](const httplib::Request&, httplib::Response& res) {
                          faults.Clear();
                          SetJson(res, 200, {{"faults", 0}});
                      })));
        server.Post("/_emulator/expire-tokens", Capped(control([this](const httplib::Request&, httplib::Response& res) {
                        tokens.ExpireAll();
                        SetJson(res, 200, {{"expired", true}});
                    })));
        server.Get("/_emulator/stats",
                   control([this](const httplib::Request&, httplib::Response& res) { SetJson(res, 200, Stats()); }));
        server.Delete("/_emulator/stats", Capped(control([this](const httplib::Request&, httplib::Response& res) {
                          stats.Reset();
                          SetJson(res, 200, Stats());
                      })));

        // Registered last so that they only catch what no route above took.
        auto notFound =
            control([](const httplib::Request&, httplib::Response& res) { SetText(res, 404, "Not Found"); });
        server.Get(".*", notFound);
        server.Post(".*", Capped(notFound));
        server.Put(".*", Capped(notFound));
        server.Patch(".*", Capped(notFound));
        server.Delete(".*", Capped(notFound));
        server.Options(".*", notFound);
        // The server reads the body of any other request whole before routing it: none of
        // theirs is wanted, so one that comes with a body is refused before it is read.
        server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            HeaderDeadlines::HeadersRead();
            const bool readsItself =
                req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
            const bool hasBody = req.has_header("Transfer-Encoding") ||
                                 (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
            if (readsItself || !hasBody) return httplib::Server::HandlerResponse::Unhandled;
            res.set_header("Connection", "close");
            SetText(res, 413, "Payload Too Large");
            LogRequest(req, res, std::nullopt);
            return httplib::Server::HandlerResponse::Handled;
        });
    }
};

StorageEmulator::StorageEmulator(Settings settings) : _state(std::make_unique<State>(std::move(settings))) {
    auto& server = _state->server;
    // Delays and stalls hold a thread each, and the control API must still answer while
    // many are held.
    server.new_task_queue = [] { return new ConnectionThreads(2048); };
    server.set_keep_alive_max_count(1000);
    // A client that sends nothing for this long, while its request's headers come or between
    // its requests, is let go.
    server.set_read_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    // The server logs each answer once it is sent; the next request's headers are due from then.
    server.set_logger([](const httplib::Request&, const httplib::Response&) { HeaderDeadlines::Answered(); });
    // An answer goes out as it is written, headers and body alike: with Nagle's rule the body
    // waited for the client's delayed acknowledgement of the headers, 40 ms on a connection
    // kept for the next request.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(1024 * 1024);
    _state->Routes();
}

// State is destroyed as soon as Stop returns, so a thread that called Run must be back from it
// before the object goes.
StorageEmulator::~StorageEmulator() { Stop(); }

int StorageEmulator::Bind(int port) {
    int bound = port == 0 ? _state->server.bind_to_any_port("127.0.0.1")
                          : (_state->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    _state->server.WidenBacklog();
    return bound;
}

// Serves on the socket that Bind opened, so it needs a successful Bind first.
void StorageEmulator::Run() { _state->server.listen_after_bind(); }

// The fault table goes first, because server threads may be held in faults.Wait and httplib lets
// Run return only after its pool has finished. The destructor calls this too, so it can run twice.
void StorageEmulator::Stop() {
    _state->faults.Shutdown();
    _state->server.stop();
}

}  // namespace tools::storage_emulator
