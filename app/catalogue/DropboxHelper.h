#pragma once

#include <string>
#include <string_view>

#include "engine/core/Task.h"
#include "engine/net/HttpRequest.h"

namespace engine {
class Engine;
class Settings;
}  // namespace engine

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
    // ends with an error when the request did not complete or the answer is not a JSON object
    // (the token then keeps its value).
    static engine::Task<> Initialize(engine::Engine& engine);

    // A GET request for the file at `relativePathToFile` (no leading "/"), with both headers set,
    // not yet sent. The caller sends, awaits, tests and releases it. Throws std::invalid_argument
    // when the path is not valid UTF-8.
    static engine::net::HttpRequest GetRequestForFileDownload(engine::Engine& engine, std::string_view relativePathToFile);

    // True when the request failed with the service's expired-token answer.
    static bool IsExpiredTokenAnswer(const engine::net::HttpRequest& request);
    // Obtains a new token after a request met the expired-token answer. However many callers
    // ask at once, one token request is made; they all resume when it is done. Requests built
    // afterwards carry the new token.
    static engine::Task<> RenewToken(engine::Engine& engine);

    // The Basic credentials: Base64 of "key:secret".
    static std::string BasicCredentials(std::string_view key, std::string_view secret);
    // The "Dropbox-API-Arg" value for a path: {"path": "/..."} as header-safe JSON (non-ASCII
    // and DEL written as \uXXXX escapes, quotes and backslashes escaped).
    static std::string ApiArgForPath(std::string_view relativePathToFile);

    // For tests: whether a token is held, and forgetting it.
    static bool HasToken();
    static void ResetForTests();

private:
    static std::string _tempRuntimeToken;
    static bool _renewing;
};
