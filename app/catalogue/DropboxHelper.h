#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/net/HttpRequest.h"

namespace engine {
class Engine;
class Settings;
}  // namespace engine

// Why a request of the storage service failed, as the user is told.
enum class StorageFailure {
    NoConnection,  // refused, cut, timed out, or no answer at all
    Stalled,       // the answer began and then stopped
    Refused,       // the service refused the app's credentials or token
    Missing,       // no such file in the storage account (409 path/not_found)
    Busy,          // 429 or 5xx: the service asks to come back later
    Damaged,       // an answer that is not what was asked for
    WriteFailed,   // the answer came whole but the app could not store it
    CutOff,        // the answer began and broke off, or came shorter than announced
    TooLarge,      // the answer went past what the app takes of its kind
    DeviceFull,    // the device has no room left for what came
    Cancelled,     // the download was stopped by the app or the user
};

// The failure in words a user understands, as a sentence ("No connection to the mod library").
std::string StorageFailureText(StorageFailure failure);
// The failure of a local write that ended with the system's message `error`: the device is
// full, or the app cannot write to its data folder.
StorageFailure LocalWriteFailure(std::string_view error);

// A failed request of the storage service, with what the user is told and how long the
// service asked to wait before asking again ("Retry-After", already capped), if it asked.
class StorageError : public std::runtime_error {
public:
    StorageError(StorageFailure failure, const std::string& what, std::optional<double> retryAfter = std::nullopt)
        : std::runtime_error(what), failure(failure), retryAfter(retryAfter) {}
    StorageFailure failure;
    std::optional<double> retryAfter;
};

// The app's whole client of the storage service: turns the app's long-lived credentials into a
// short-lived access token, and builds authorised download requests. Class-wide only.
//
// Settings (config file keys, with environment variables taking precedence): AppKey
// (MODSHELF_APP_KEY), AppSecret (MODSHELF_APP_SECRET), RefreshToken (MODSHELF_REFRESH_TOKEN),
// ApiBase (MODSHELF_API_BASE, default https://api.dropboxapi.com) and ContentBase
// (MODSHELF_CONTENT_BASE, default https://content.dropboxapi.com). The token lives in memory
// only and is never logged.
class DropboxHelper {
public:
    DropboxHelper() = delete;

    // Obtains the access token. Resumes on the main thread once the token request is done;
    // ends with a StorageError when the request did not complete, the service refused it, or
    // the answer holds no token (the token then keeps its value).
    static engine::Task<> Initialize(engine::Engine& engine);
    // Sends the token request now, before anyone awaits it, so that it overlaps the main
    // scene's start; the next Initialize takes its outcome (the token, or its error) rather
    // than asking again. Once per engine; later calls do nothing, and so does a run whose
    // catalogue comes from a static host (StaticHost set), which asks for a token only to fall back.
    static void BeginInitialize(engine::Engine& engine);

    // A GET request for the file at `relativePathToFile` (no leading "/"), with both headers set,
    // not yet sent. The caller sends, awaits, tests and releases it. Throws std::invalid_argument
    // when the path is not valid UTF-8.
    static engine::net::HttpRequest GetRequestForFileDownload(engine::Engine& engine,
                                                              std::string_view relativePathToFile);

    // A path of an object of a static host's catalogue (catalogue_format::ParseObjectPath): why
    // `bytes` are not that object ("SHA-256 …, expected …"), or empty when they are it or the
    // path names no object. A mismatch is refused: the object is damaged or not the one named.
    static std::string ObjectMismatch(std::string_view relativePathToFile, std::span<const std::uint8_t> bytes);
    // Whether the path is such an object and a static host is set: its request then goes
    // there and carries no storage token.
    static bool IsStaticHostObject(engine::Engine& engine, std::string_view relativePathToFile);

    // True when the service refused the request's token: any 401, whatever its body says
    // (expired_access_token, invalid_access_token after a restart of the service, or a body
    // that cannot be read).
    static bool IsAuthFailure(const engine::net::HttpRequest& request);
    // Counts the tokens obtained; a caller notes it when it builds a request, and hands it to
    // RenewToken when that request met IsAuthFailure.
    static std::uint64_t TokenGeneration() { return _tokenGeneration; }
    // Obtains a new token after a request built with the token of `usedGeneration` was refused.
    // However many callers ask together, one token request is made and they all resume when
    // it is done; a caller whose request was refused after a newer token came in needs none and
    // returns at once. Requests built afterwards carry the new token. Ends with the
    // StorageError of Initialize when no token came.
    static engine::Task<> RenewToken(engine::Engine& engine, std::uint64_t usedGeneration);

    // What the user is told about a request that is done and failed (Result() other than
    // Success, or a status outside 2xx).
    static StorageFailure FailureOf(const engine::net::HttpRequest& request);
    // A StorageError for such a request, its text prefixed by `context`, with its Retry-After.
    static StorageError ErrorOf(const engine::net::HttpRequest& request, const std::string& context);

    // Raised whenever a request of the storage service succeeded: the service answers, so work
    // that failed while it did not can be asked again.
    static engine::Event& serviceAnswered();
    // Raises serviceAnswered on behalf of a caller whose request succeeded.
    static void NoteServiceAnswered();

    // The Basic credentials: Base64 of "key:secret".
    static std::string BasicCredentials(std::string_view key, std::string_view secret);
    // The "Dropbox-API-Arg" value for a path: {"path": "/..."} as header-safe JSON (non-ASCII
    // and DEL written as \uXXXX escapes, quotes and backslashes escaped).
    static std::string ApiArgForPath(std::string_view relativePathToFile);
    // The access token in the token endpoint's answer; throws a StorageError (Damaged) when the
    // answer is not a JSON object holding a non-empty "access_token" string.
    static std::string AccessTokenOf(std::string_view answer);

    // For tests: whether a token is held, and forgetting it.
    static bool HasToken();
    static void ResetForTests();

private:
    static engine::Task<> RequestToken(engine::Engine& engine);

    static std::string _tempRuntimeToken;
    static bool _renewing;
    static std::uint64_t _tokenGeneration;
};
