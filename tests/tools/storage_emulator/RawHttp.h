#pragma once

#include <chrono>
#include <map>
#include <string>

namespace tools::testing {

// What came back on one connection, read until the server closed it or the watchdog ran out.
struct RawResponse {
    bool closedByServer = false;
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // every byte after the headers
    std::chrono::milliseconds elapsed{0};

    std::string Header(const std::string& name) const;
};

// Sends `request` as written (use "Connection: close") and reads the raw answer, so that
// a cut, stalled or short body shows exactly as the server sent it.
RawResponse RawExchange(int port, const std::string& request,
                        std::chrono::milliseconds watchdog = std::chrono::seconds(20));

}  // namespace tools::testing
