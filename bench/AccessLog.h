#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// One request of nginx's access log (its default format:
// `addr - user [time] "GET /path HTTP/1.1" 200 1234 "referer" "agent"`).
struct AccessLine {
    std::string path;
    int status = 0;
    double bodyBytes = 0;
};

// The requests of the log at `log` after its first `skip` lines.
std::vector<AccessLine> ReadAccessLog(const std::filesystem::path& log, std::size_t skip);
