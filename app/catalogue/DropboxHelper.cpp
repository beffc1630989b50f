#include "app/catalogue/DropboxHelper.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "app/catalogue_format/Shard.h"
#include "engine/net/HttpClient.h"
#include "engine/net/RetryAfter.h"
#include "engine/platform/Settings.h"

std::string DropboxHelper::_tempRuntimeToken;
bool DropboxHelper::_renewing = false;
std::uint64_t DropboxHelper::_tokenGeneration = 0;

std::string StorageFailureText(StorageFailure failure) {
    switch (failure) {
        case StorageFailure::NoConnection:
            return "No connection to the mod library";
        case StorageFailure::Stalled:
            return "The mod library stopped answering";
        case StorageFailure::Refused:
            return "The mod library refused this app's credentials";
        case StorageFailure::Missing:
            return "The catalogue is missing from the mod library";
        case StorageFailure::Busy:
            return "The mod library is busy";
        case StorageFailure::Damaged:
            return "The mod library sent a damaged answer";
        case StorageFailure::WriteFailed:
            return "The app cannot write to its data folder";
        case StorageFailure::CutOff:
            return "The mod library's answer was cut off";
        case StorageFailure::TooLarge:
            return "The mod library sent more than the app can take";
        case StorageFailure::DeviceFull:
            return "The device is full";
        case StorageFailure::Cancelled:
            return "The download was cancelled";
    }
    return "The mod library did not answer";
}

StorageFailure LocalWriteFailure(std::string_view error) {
    for (const char* full : {"No space left", "Disk quota exceeded", "File too large"})
        if (error.find(full) != std::string_view::npos) return StorageFailure::DeviceFull;
    return StorageFailure::WriteFailed;
}

namespace {

// The static host's base address, without a trailing "/"; empty when none is set.
std::string StaticHostBase(engine::Engine& engine) {
    const engine::Settings* s = engine.FindService<engine::Settings>();
    std::string host = s ? s->Get("StaticHost", "MODSHELF_STATIC_HOST", "") : std::string();
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

// What the token endpoint's error answer says, for the log: its "error" code alone. The rest
// of the answer is never logged, since a service that echoes its request would put the
// refresh token there.
std::string TokenErrorCode(const std::string& body) {
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    auto code = answer.is_object() ? answer.find("error") : answer.end();
    if (code == answer.end() || !code->is_string()) return "the token endpoint's answer names no error code";
    std::string text = code->get<std::string>();
    // An OAuth error code is a short word of printable ASCII (RFC 6749, 5.2).
    const bool plain = text.size() <= 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                           return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
                       });
    return plain ? "the token endpoint answered \"" + text + "\"" : "the token endpoint's error code is not plain";
}

struct StorageSettings {
    std::string appKey, appSecret, refreshToken, apiBase, contentBase;
};

// How the last renewal failed, for the callers that waited for it.
std::optional<StorageError>& LastRenewalError() {
    static std::optional<StorageError> error;
    return error;
}

StorageSettings ReadSettings(engine::Engine& engine) {
    const engine::Settings* settings = engine.FindService<engine::Settings>();
    engine::Settings empty;
    const engine::Settings& s = settings ? *settings : empty;
    // Trailing slashes are dropped because the paths appended later begin with one; a base ending
    // in "/" would otherwise give "//oauth2/token".
    auto base = [](std::string url) {
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url;
    };
    return {s.Get("AppKey", "MODSHELF_APP_KEY", ""), s.Get("AppSecret", "MODSHELF_APP_SECRET", ""),
            s.Get("RefreshToken", "MODSHELF_REFRESH_TOKEN", ""),
            base(s.Get("ApiBase", "MODSHELF_API_BASE", "https://api.dropboxapi.com")),
            base(s.Get("ContentBase", "MODSHELF_CONTENT_BASE", "https://content.dropboxapi.com"))};
}

// A token request begun before anyone awaits it (see BeginInitialize), kept with its engine so
// that it ends with it.
struct EarlyToken {
    bool running = true;
    bool taken = false;
    // Null when the request succeeded; meaningful only once running is false.
    std::exception_ptr error;
};

}  // namespace

void DropboxHelper::BeginInitialize(engine::Engine& engine) {
    if (engine.FindService<EarlyToken>()) return;
    // A catalogue from a static host needs no token; one is asked for only to fall back.
    if (!StaticHostBase(engine).empty()) return;
    auto& early = engine.AddService(std::make_unique<EarlyToken>());
    engine::Task<> request = [](engine::Engine& engine) -> engine::Task<> { co_await RequestToken(engine); }(engine);
    engine.StartTask(std::move(request), [&early](std::exception_ptr error) {
        early.error = error;
        early.running = false;
    });
}

engine::Task<> DropboxHelper::Initialize(engine::Engine& engine) {
    // The first caller after an early start takes that request's outcome instead of asking again.
    if (auto* early = engine.FindService<EarlyToken>(); early && !early->taken) {
        // Marked before the wait, so that a second caller arriving meanwhile makes its own
        // request, and a later renewal is not handed this old outcome again.
        early->taken = true;
        if (early->running) {
            engine::WaitUntil finished{[early] { return !early->running; }};
            co_await finished;
        }
        if (early->error) std::rethrow_exception(early->error);
        co_return;
    }
    co_await RequestToken(engine);
}

// Packs three bytes into 24 bits and writes them as four 6-bit indexes into the alphabet. "a:b" is
// 0x61 0x3A 0x62, which gives 24, 19, 41, 34 and so "YTpi".
std::string DropboxHelper::BasicCredentials(std::string_view key, std::string_view secret) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = std::string(key) + ":" + std::string(secret);
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Where char is signed, a byte of 0x80 or above would be sign-extended over the
        // neighbouring bits without these casts.
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left fills two characters, the second completed with four zero bits; two bytes left
    // fill three. With key and secret both empty the input is ":", which gives "Og==".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string DropboxHelper::ApiArgForPath(std::string_view relativePathToFile) {
    std::string value;
    try {
        // ensure_ascii writes every non-ASCII character as \uXXXX (surrogate pairs beyond the
        // Basic Multilingual Plane), control characters too; DEL is left to us.
        value = nlohmann::json("/" + std::string(relativePathToFile)).dump(-1, ' ', true);
    } catch (const nlohmann::json::type_error&) {
        throw std::invalid_argument("storage path is not valid UTF-8");
    }
    std::string safe;
    safe.reserve(value.size());
    // The text is pure ASCII by now, and a DEL can stand only inside the quoted string, so
    // replacing it by an escape keeps the JSON valid.
    for (char c : value) {
        if (c == '\x7f')
            safe += "\\u007f";
        else
            safe += c;
    }
    // The dumped value brings its own quotes: "mods/a.zip" gives {"path": "/mods/a.zip"}.
    return "{\"path\": " + safe + "}";
}

engine::Task<> DropboxHelper::RequestToken(engine::Engine& engine) {
    StorageSettings settings = ReadSettings(engine);
    engine::Log& log = engine.GetLog();
    if (settings.refreshToken.empty()) log.Error("refreshToken should be defined before runtime");

    auto& http = engine.GetService<engine::net::HttpClient>();
    engine::net::HttpRequest request =
        http.PostForm(settings.apiBase + "/oauth2/token",
                      {{"grant_type", "refresh_token"}, {"refresh_token", settings.refreshToken}});
    request.SetHeader("Authorization", "Basic " + BasicCredentials(settings.appKey, settings.appSecret));
    // The token request follows no redirect: it would carry the refresh token to wherever the
    // redirect points. Its answer is a few hundred bytes.
    engine::net::RequestLimits limits;
    limits.maxRedirects = 0;
    limits.maxBodyBytes = 64u << 10;
    limits.totalTimeout = std::chrono::minutes(1);
    request.SetLimits(std::move(limits));
    auto sent = request.Send();
    co_await sent;

    if (request.Result() != engine::net::HttpResult::Success) {
        log.Error(request.Error());
        // A transfer that broke off may still hold a whole token answer: it is neither logged
        // nor taken. An error answer of the service says why and carries no token.
        if (request.Result() != engine::net::HttpResult::ProtocolError) {
            StorageError error = ErrorOf(request, "the token request did not complete");
            request.Release();
            throw error;
        }
        log.Error(TokenErrorCode(request.Text()));
        // The service refused the app's credentials (400 invalid_grant, 401) or asked it to
        // come back later: no token, and the caller learns which.
        StorageError error = ErrorOf(request, "the storage service refused the token request");
        request.Release();
        throw error;
    }
    const std::string answer = request.Text();
    request.Release();
    _tempRuntimeToken = AccessTokenOf(answer);
    ++_tokenGeneration;
    log.Info("Storage access token obtained");
    NoteServiceAnswered();
}

std::string DropboxHelper::AccessTokenOf(std::string_view answer) {
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object())
        throw StorageError(StorageFailure::Damaged, "the token answer of the storage service is not a JSON object");
    auto token = parsed.find("access_token");
    std::string received = token != parsed.end() && token->is_string() ? token->get<std::string>() : std::string();
    if (received.empty())
        throw StorageError(StorageFailure::Damaged, "the token answer of the storage service holds no access token");
    return received;
}

bool DropboxHelper::IsStaticHostObject(engine::Engine& engine, std::string_view relativePathToFile) {
    return catalogue_format::ParseObjectPath(relativePathToFile) && !StaticHostBase(engine).empty();
}

engine::net::HttpRequest DropboxHelper::GetRequestForFileDownload(engine::Engine& engine,
                                                                  std::string_view relativePathToFile) {
    // A catalogue from a static host names its pictures and mods by their objects there, which
    // are fetched from it, without credentials.
    if (IsStaticHostObject(engine, relativePathToFile))
        return engine.GetService<engine::net::HttpClient>().Get(
            StaticHostBase(engine) + "/" + std::string(catalogue_format::ParseObjectPath(relativePathToFile)->objectPath));
    StorageSettings settings = ReadSettings(engine);
    std::string arg = ApiArgForPath(relativePathToFile);
    auto& http = engine.GetService<engine::net::HttpClient>();
    engine::net::HttpRequest request = http.Get(settings.contentBase + "/2/files/download");
    request.SetHeader("Authorization", "Bearer " + _tempRuntimeToken);
    request.SetHeader("Dropbox-API-Arg", arg);
    return request;
}

std::string DropboxHelper::ObjectMismatch(std::string_view relativePathToFile, std::span<const std::uint8_t> bytes) {
    std::optional<catalogue_format::ObjectPathName> object = catalogue_format::ParseObjectPath(relativePathToFile);
    if (!object) return {};
    const catalogue_format::Digest actual = catalogue_format::Digest::Of(bytes);
    return actual == object->digest ? std::string() : "SHA-256 " + actual.Hex() + ", expected " + object->digest.Hex();
}

bool DropboxHelper::IsAuthFailure(const engine::net::HttpRequest& request) {
    return request.IsDone() && request.StatusCode() == 401;
}

engine::Task<> DropboxHelper::RenewToken(engine::Engine& engine, std::uint64_t usedGeneration) {
    if (_renewing) {
        co_await engine::WaitUntil{[] { return !_renewing; }};
        if (_tokenGeneration == usedGeneration && LastRenewalError()) throw *LastRenewalError();
        co_return;
    }
    // A token obtained since the refused request was built serves already.
    if (_tokenGeneration != usedGeneration && !_tempRuntimeToken.empty()) co_return;
    _renewing = true;
    struct Done {
        ~Done() { _renewing = false; }
    } done;
    if (!_tempRuntimeToken.empty()) engine.GetLog().Info("The storage token expired; obtaining a new one");
    LastRenewalError().reset();
    try {
        co_await Initialize(engine);
    } catch (const StorageError& e) {
        LastRenewalError() = e;
        throw;
    }
}

StorageFailure DropboxHelper::FailureOf(const engine::net::HttpRequest& request) {
    const int status = request.StatusCode();
    if (request.BodyTooLarge()) return StorageFailure::TooLarge;
    if (status == 401 || status == 400 || status == 403) return StorageFailure::Refused;
    // The storage service says "not found" with 409; a static host, as any web server, with 404.
    if (status == 409 || status == 404) return StorageFailure::Missing;
    if (status == 429 || status >= 500) return StorageFailure::Busy;
    if (request.Result() == engine::net::HttpResult::ConnectionError) {
        // A local file that cannot be written ends the transfer as a connection error with the
        // system's message.
        const std::string& error = request.Error();
        for (const char* local : {"Permission denied", "No space left", "Disk quota exceeded", "File too large",
                                  "Read-only file system", "No such file or directory"})
            if (error.find(local) != std::string::npos) return LocalWriteFailure(error);
        if (error == "Request aborted") return StorageFailure::Cancelled;
        if (error == "Request timeout" && status != 0) return StorageFailure::Stalled;
        // A redirect not followed (too many, or from https to http) is no answer to take.
        if (status >= 300 && status < 400) return StorageFailure::Damaged;
        // The answer had begun: it broke off, or came shorter than it said.
        if (status != 0) return StorageFailure::CutOff;
        return StorageFailure::NoConnection;
    }
    if (status == 0) return StorageFailure::NoConnection;
    return StorageFailure::Damaged;
}

StorageError DropboxHelper::ErrorOf(const engine::net::HttpRequest& request, const std::string& context) {
    std::optional<double> retryAfter;
    if (request.ResponseHeader("Retry-After")) {
        double asked = engine::net::RetryDelay(request, -1);
        // A negative result leaves retryAfter empty, while a delay of 0 is kept.
        if (asked >= 0) retryAfter = asked;
    }
    return StorageError(FailureOf(request), context + ": " + request.Error(), retryAfter);
}

engine::Event& DropboxHelper::serviceAnswered() {
    static engine::Event event;
    return event;
}

void DropboxHelper::NoteServiceAnswered() { serviceAnswered().Invoke(); }

bool DropboxHelper::HasToken() { return !_tempRuntimeToken.empty(); }

void DropboxHelper::ResetForTests() {
    _tempRuntimeToken.clear();
    _renewing = false;
    // Advanced and not set back to 0, so that a generation noted before the reset does not match
    // again.
    ++_tokenGeneration;
}
