/*
 * Copies bytes both ways between clients of one fixed loopback port and a service on another. The
 * constructor only picks the port number; Up binds it again and starts a thread in Run, and Down
 * wakes that thread through a pipe and joins it. The socket pairs live in that thread alone, so
 * what it shares with the caller is the atomic target port and the pipe. Up and Down change
 * _thread without a lock, so call them from one thread.
 */
#include "tests/reliability/TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace modshelf::reliability {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Port 0 lets the kernel choose. The caller owns the returned socket; -1 means bind or listen
// failed.
int Listen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR allows the bind while connections of the previous life are still in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes all of `size` bytes; false when the peer has gone.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // send may take part of the data: if 10000 of 16384 bytes go, the next pass sends the
        // other 6384. MSG_NOSIGNAL makes a vanished peer an error here rather than a SIGPIPE that
        // would end the process.
        ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= sent;
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort) : _targetPort(targetPort) {
    int fd = Listen(0);
    if (fd < 0) throw std::runtime_error("no free port for the relay");
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    ::close(fd);
}

TcpRelay::~TcpRelay() { Down(); }

void TcpRelay::Up() {
    if (_thread.joinable()) return;
    int listener = -1;
    // The port was free a moment ago; a connection of its last life may hold it briefly.
    for (int attempt = 0; attempt < 100 && listener < 0; ++attempt) {
        listener = Listen(_port);
        if (listener < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (listener < 0) throw std::runtime_error("the relay cannot listen on port " + std::to_string(_port) + " again");
    // Run polls the read end from its first pass, so the pipe must exist before the thread does.
    if (::pipe2(_wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    _thread = std::thread([this, listener] { Run(listener); });
}

void TcpRelay::Down() {
    if (!_thread.joinable()) return;
    char byte = 0;
    (void)::write(_wake[1], &byte, 1);
    // Join before closing the pipe that Run polls. Once it returns, Run has closed the listener
    // and the pairs.
    _thread.join();
    ::close(_wake[0]);
    ::close(_wake[1]);
    _wake[0] = _wake[1] = -1;
}

void TcpRelay::Run(int listener) {
    // Pairs of (client, service) sockets; bytes read from one are written to the other.
    std::vector<std::pair<int, int>> pairs;
    auto closePair = [](std::pair<int, int>& pair) {
        ::close(pair.first);
        ::close(pair.second);
        pair = {-1, -1};
    };
    for (;;) {
        // Rebuilt on each pass in a fixed layout: wake pipe, listener, then pair i at 2 + 2i and 3
        // + 2i.
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const auto& [client, service] : pairs) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({service, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        // A pair accepted in this pass has no entry in fds. With two pairs fds holds six entries,
        // so reading for a third would start past the end, at index 6.
        const size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in target = Loopback(_targetPort);
                if (::connect(service, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                    pairs.emplace_back(client, service);
                } else {
                    ::close(service);
                    ::close(client);
                }
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            const pollfd& fromClient = fds[2 + 2 * i];
            const pollfd& fromService = fds[3 + 2 * i];
            for (const pollfd* from : {&fromClient, &fromService}) {
                // The client's half may just have closed the pair. Errors and hang-ups pass this
                // test too, and recv then reports them as 0 or less.
                if (pairs[i].first < 0 || !from->revents) continue;
                int to = from == &fromClient ? pairs[i].second : pairs[i].first;
                char buffer[16384];
                ssize_t got = ::recv(from->fd, buffer, sizeof buffer, 0);
                if (got <= 0 || !WriteAll(to, buffer, got)) closePair(pairs[i]);
            }
        }
        std::erase_if(pairs, [](const auto& pair) { return pair.first < 0; });
    }
    for (auto& pair : pairs) closePair(pair);
    ::close(listener);
}

}  // namespace modshelf::reliability
