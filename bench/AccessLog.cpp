#include "bench/AccessLog.h"

#include <fstream>
#include <sstream>

std::vector<AccessLine> ReadAccessLog(const std::filesystem::path& log, std::size_t skip) {
    std::vector<AccessLine> lines;
    std::ifstream in(log);
    std::size_t line = 0;
    for (std::string text; std::getline(in, text);) {
        if (line++ < skip) continue;
        const std::size_t request = text.find('"');
        const std::size_t end = text.find("\" ", request == std::string::npos ? 0 : request + 1);
        if (request == std::string::npos || end == std::string::npos) continue;
        AccessLine entry;
        std::istringstream(text.substr(request + 1, end - request - 1)) >> entry.path >> entry.path;
        std::istringstream(text.substr(end + 2)) >> entry.status >> entry.bodyBytes;
        lines.push_back(std::move(entry));
    }
    return lines;
}
