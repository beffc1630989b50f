#pragma once

#include <chrono>
#include <string>

namespace engine {
class DiskWriter;
}

namespace engine::net {

struct HttpClientSettings {
    std::chrono::milliseconds connectTimeout{15000};
    // A running transfer that moves no byte either way for this long ends with "Request timeout".
    // Zero turns the check off.
    std::chrono::milliseconds stallTimeout{30000};
    // Zero: no limit on the whole transfer.
    std::chrono::milliseconds totalTimeout{0};
    // Requests beyond this many to one host wait in the client's queue; their timeouts start
    // only when they leave it.
    int maxConnectionsPerHost = 6;
    int maxRedirects = 10;
    // Empty: the system's trusted certificates. Verification itself cannot be turned off.
    std::string caFile;
    std::string userAgent = "modshelf";
    // Where a download saved to a file is made durable (flushed and renamed into place), off the
    // main thread; null: on the spot, when its transfer finishes. Must outlive the client.
    DiskWriter* writer = nullptr;
};

}  // namespace engine::net
