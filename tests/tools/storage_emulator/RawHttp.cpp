/*
 * A minimal HTTP client on a plain loopback socket. It sends one request, collects bytes until the
 * peer closes or the deadline passes, and then splits them into status, headers and body.
 * Content-Length is not applied to the body, which lets tests compare the declared length with
 * what arrived.
 */
#include "tests/tools/storage_emulator/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tools::testing {

std::string RawResponse::Header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

RawResponse RawExchange(int port, const std::string& request, std::chrono::milliseconds watchdog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    auto start = std::chrono::steady_clock::now();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);

    RawResponse response;
    std::string raw;
    auto deadline = start + watchdog;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above, which alone ends
        // the wait.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly close and a negative value an error such as a reset; both count as
        // closed by the server.
        if (got <= 0) {
            response.closedByServer = true;
            break;
        }
        raw.append(chunk, static_cast<std::size_t>(got));
    }
    response.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ::close(fd);

    std::size_t end = raw.find("\r\n\r\n");
    // Without a complete header block the status stays 0 and the headers and body stay empty, but
    // `closedByServer` and `elapsed` are already set.
    if (end == std::string::npos) return response;
    std::string head = raw.substr(0, end);
    response.body = raw.substr(end + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // From "HTTP/1.1 503 Busy" this takes the three characters after the first space, "503".
    if (std::size_t space = statusLine.find(' '); space != std::string::npos)
        response.status = std::stoi(statusLine.substr(space + 1, 3));
    while (lineEnd != std::string::npos) {
        std::size_t next = head.find("\r\n", lineEnd + 2);
        std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        if (std::size_t colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Header() compares names exactly, so callers must ask in lower case.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            // A value of nothing but spaces gives npos here, and the erase then empties it.
            value.erase(0, value.find_first_not_of(' '));
            response.headers[name] = value;
        }
        lineEnd = next;
    }
    return response;
}

}  // namespace tools::testing
