#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tools/publish/Tree.h"

namespace tools::publish {

// The storage account as a source, read through the service's HTTP API as the app reads it:
// a refresh-token grant with the app's key and secret, then downloads by path. Read only.
// Every file read is kept in a temporary folder for the rest of the run, since the catalogue
// is checked and then published from the same files. The credentials are never logged.
class StorageTree : public Tree {
public:
    struct Credentials {
        std::string appKey;
        std::string appSecret;
        std::string refreshToken;
        std::string apiBase = "https://api.dropboxapi.com";
        std::string contentBase = "https://content.dropboxapi.com";
    };

    explicit StorageTree(Credentials credentials);
    ~StorageTree() override;

    // None when the service says there is no such file; throws std::runtime_error for any
    // other failure (no connection, refused credentials, a busy service).
    std::optional<Bytes> Read(const std::string& path) override;
    bool Has(const std::string& path) override { return Read(path).has_value(); }
    void Write(const std::string& path, ByteView bytes) override;
    void Remove(const std::string& path) override;
    std::vector<std::string> List(const std::string& folder) override;

private:
    void ObtainToken();
    Credentials _credentials;
    std::string _token;
    std::filesystem::path _cache;
};

}  // namespace tools::publish
