/*
 * Reads files of the storage account over HTTP, with a temporary folder in front as a cache. Read
 * looks there for a kept copy, then for a marker that the file is absent, and only then asks the
 * service. It obtains a bearer token when it has none, and once more if the service rejects the
 * one it holds. The constructor makes the folder and the destructor deletes it, so nothing carries
 * over to the next run.
 */
#include "tools/publish/StorageTree.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tools::publish {

namespace {

// A client for a base address ("https://host:port"), with certificates verified.
std::unique_ptr<httplib::Client> ClientFor(const std::string& base) {
    auto client = std::make_unique<httplib::Client>(base);
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(30);
    client->set_read_timeout(300);
    return client;
}

// The path argument as the service wants it: JSON with every non-ASCII character and DEL
// written as \uXXXX, so that it is safe in a header.
std::string ApiArg(const std::string& path) {
    // The leading slash is added here because tree paths are relative: "maps/a.png" becomes
    // {"path":"/maps/a.png"}.
    std::string arg = nlohmann::json{{"path", "/" + path}}.dump(-1, ' ', true);
    for (std::size_t at; (at = arg.find('\x7f')) != std::string::npos;) arg.replace(at, 1, "\\u007f");
    return arg;
}

// A result without a response has no status to read, so the transport error must be tested first.
std::string Failure(const httplib::Result& result) {
    if (!result) return httplib::to_string(result.error());
    return "status " + std::to_string(result->status);
}

}  // namespace

StorageTree::StorageTree(Credentials credentials) : _credentials(std::move(credentials)) {
    // mkdtemp overwrites the six X's in place, so the string must be writable, and afterwards it
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "modshelf-publish-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    _cache = pattern;
}

StorageTree::~StorageTree() {
    // The error_code overload keeps a failed deletion from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(_cache, ignored);
}

void StorageTree::ObtainToken() {
    auto client = ClientFor(_credentials.apiBase);
    client->set_basic_auth(_credentials.appKey, _credentials.appSecret);
    httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", _credentials.refreshToken}};
    httplib::Result result = client->Post("/oauth2/token", form);
    if (!result || result->status != 200)
        throw std::runtime_error("the storage service gave no token (" + Failure(result) + ")");
    // With exceptions turned off, malformed JSON gives a discarded value, which fails the
    // is_object test below and so ends in the same error.
    nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string())
        throw std::runtime_error("the storage service's token answer holds no token");
    _token = answer["access_token"].get<std::string>();
}

std::optional<Bytes> StorageTree::Read(const std::string& path) {
    // The check precedes any use of the path, since it is also joined to the cache folder and
    // "../x" would lead out of it.
    if (!IsSafeRelativePath(path)) throw std::invalid_argument("not a path inside the storage account: " + path);
    const fs::path cached = _cache / path;
    if (fs::is_regular_file(cached)) {
        std::ifstream in(cached, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Bytes(text.begin(), text.end());
    }
    if (fs::exists(cached.string() + ".missing")) return std::nullopt;
    if (_token.empty()) ObtainToken();
    // The second pass happens only after a 401 on the first; a 401 on the second is reported like
    // other bad statuses.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto client = ClientFor(_credentials.contentBase);
        httplib::Result result = client->Get(
            "/2/files/download", {{"Authorization", "Bearer " + _token}, {"Dropbox-API-Arg", ApiArg(path)}});
        if (result && result->status == 401 && attempt == 0) {
            ObtainToken();  // expired or unknown after a restart of the service: once
            continue;
        }
        // Both the marker and the copy need their parent folder, which ofstream does not create.
        fs::create_directories(cached.parent_path());
        if (result && result->status == 409) {
            std::ofstream(cached.string() + ".missing");
            return std::nullopt;
        }
        if (!result || result->status != 200)
            throw std::runtime_error("cannot read \"" + path + "\" from the storage account (" + Failure(result) + ")");
        std::ofstream(cached, std::ios::binary) << result->body;
        return Bytes(result->body.begin(), result->body.end());
    }
    throw std::runtime_error("the storage service refused its own token for \"" + path + "\"");
}

void StorageTree::Write(const std::string&, ByteView) { throw std::logic_error("the storage account is read only here"); }
void StorageTree::Remove(const std::string&) { throw std::logic_error("the storage account is read only here"); }
std::vector<std::string> StorageTree::List(const std::string&) {
    throw std::logic_error("the storage account is not listed here");
}

}  // namespace tools::publish
