#pragma once

#include "tests/tools/harness/ChildProcess.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tools::testing {

// nginx as a child process on a free loopback port, from one of modshelf-publish's configs
// (tools/publish/nginx/*.conf.in), with a folder of its own for its logs and caches.
class NginxProcess {
public:
    // Serves a published tree.
    static std::unique_ptr<NginxProcess> Origin(const std::filesystem::path& tree, const std::filesystem::path& folder);
    // A caching proxy in front of `originUrl`, as a CDN's edge.
    static std::unique_ptr<NginxProcess> Edge(const std::string& originUrl, const std::filesystem::path& folder);

    NginxProcess(const std::filesystem::path& config, std::map<std::string, std::string> values,
                 const std::filesystem::path& folder);
    ~NginxProcess();

    int Port() const { return _port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Requests it has answered so far, one access-log line each.
    std::size_t RequestCount() const;
    std::string ErrorLog() const;

private:
    std::filesystem::path _folder;
    std::unique_ptr<ChildProcess> _process;
    int _port = 0;
};

}  // namespace tools::testing
