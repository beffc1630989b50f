#include "app/catalogue/DropboxHelper.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Settings.h"

std::string DropboxHelper::_tempRuntimeToken;
bool DropboxHelper::_renewing = false;

namespace {

struct StorageSettings {
    std::string appKey, appSecret, refreshToken, apiBase, contentBase;
};

StorageSettings ReadSettings(engine::Engine& engine) {
    const engine::Settings* settings = engine.FindService<engine::Settings>();
    engine::Settings empty;
    const engine::Settings& s = settings ? *settings : empty;
    auto base = [](std::string url) {
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url;
    };
    return {s.Get("AppKey", "MODSHELF_APP_KEY", ""), s.Get("AppSecret", "MODSHELF_APP_SECRET", ""),
            s.Get("RefreshToken", "MODSHELF_REFRESH_TOKEN", ""),
            base(s.Get("ApiBase", "MODSHELF_API_BASE", "https://api.dropboxapi.com")),
            base(s.Get("ContentBase", "MODSHELF_CONTENT_BASE", "https://content.dropboxapi.com"))};
}

}  // namespace

std::string DropboxHelper::BasicCredentials(std::string_view key, std::string_view secret) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = std::string(key) + ":" + std::string(secret);
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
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
    for (char c : value) {
        if (c == '\x7f') safe += "\\u007f";
        else safe += c;
    }
    return "{\"path\": " + safe + "}";
}

engine::Task<> DropboxHelper::Initialize(engine::Engine& engine) {
    StorageSettings settings = ReadSettings(engine);
    engine::Log& log = engine.GetLog();
    if (settings.refreshToken.empty()) log.Error("refreshToken should be defined before runtime");

    auto& http = engine.GetService<engine::net::HttpClient>();
    engine::net::HttpRequest request = http.PostForm(
        settings.apiBase + "/oauth2/token", {{"grant_type", "refresh_token"}, {"refresh_token", settings.refreshToken}});
    request.SetHeader("Authorization", "Basic " + BasicCredentials(settings.appKey, settings.appSecret));
    request.Send();
    while (!request.IsDone()) co_await engine::WaitFrame{};

    if (request.Result() != engine::net::HttpResult::Success) {
        log.Error(request.Error());
        // A transfer that broke off may still hold a whole token answer: it is neither logged
        // nor taken. An error answer of the service says why and carries no token.
        if (request.Result() != engine::net::HttpResult::ProtocolError) {
            std::string error = request.Error();
            request.Release();
            throw std::runtime_error("the token request did not complete: " + error);
        }
        log.Error(request.Text());
    }
    nlohmann::json answer = nlohmann::json::parse(request.Text(), nullptr, false);
    request.Release();
    if (!answer.is_object()) throw std::runtime_error("the token answer of the storage service is not a JSON object");
    auto token = answer.find("access_token");
    _tempRuntimeToken = token != answer.end() && token->is_string() ? token->get<std::string>() : std::string();
    if (!_tempRuntimeToken.empty()) log.Info("Storage access token obtained");
}

engine::net::HttpRequest DropboxHelper::GetRequestForFileDownload(engine::Engine& engine,
                                                                  std::string_view relativePathToFile) {
    StorageSettings settings = ReadSettings(engine);
    std::string arg = ApiArgForPath(relativePathToFile);
    auto& http = engine.GetService<engine::net::HttpClient>();
    engine::net::HttpRequest request = http.Get(settings.contentBase + "/2/files/download");
    request.SetHeader("Authorization", "Bearer " + _tempRuntimeToken);
    request.SetHeader("Dropbox-API-Arg", arg);
    return request;
}

bool DropboxHelper::IsExpiredTokenAnswer(const engine::net::HttpRequest& request) {
    if (!request.IsDone() || request.StatusCode() != 401) return false;
    nlohmann::json body = nlohmann::json::parse(request.Text(), nullptr, false);
    if (!body.is_object()) return false;
    auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return false;
    auto tag = error->find(".tag");
    return tag != error->end() && tag->is_string() && tag->get<std::string>() == "expired_access_token";
}

engine::Task<> DropboxHelper::RenewToken(engine::Engine& engine) {
    if (_renewing) {
        co_await engine::WaitUntil{[] { return !_renewing; }};
        co_return;
    }
    _renewing = true;
    struct Done {
        ~Done() { _renewing = false; }
    } done;
    engine.GetLog().Info("The storage token expired; obtaining a new one");
    co_await Initialize(engine);
}

bool DropboxHelper::HasToken() { return !_tempRuntimeToken.empty(); }

void DropboxHelper::ResetForTests() {
    _tempRuntimeToken.clear();
    _renewing = false;
}
