#include "bench/PhoneLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A TCP segment's payload on a link of 1,500-byte packets: the link sends one at a time, so
// that connections sharing it take turns packet by packet.
constexpr std::size_t Packet = 1448;
constexpr std::size_t ReadSize = 64 << 10;
// A connection reads no more of the server's answer while this much of it waits for the link or
// for the phone to read it, as TCP's window would hold the server back.
constexpr std::size_t MostQueued = 8u << 20;

// Bytes that may go on from `at` (seconds on the steady clock), of which `offset` have.
struct Chunk {
    double at = 0;
    std::string bytes;
    std::size_t offset = 0;
};

struct Connection {
    int phone = -1;
    int server = -1;
    bool serverConnected = false;
    double open = 0;            // when the phone's handshake would have ended
    std::deque<Chunk> up;       // from the phone, held until due at the server
    std::string toServer;       // due, being written
    std::deque<Chunk> waiting;  // from the server, in the link's queue from `at`
    std::deque<Chunk> flight;   // sent down the link, at the phone at `at`
    std::string toPhone;        // arrived, being written
    std::size_t queuedDown = 0;
    bool phoneEof = false, serverEof = false, upShut = false, downShut = false, dead = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (phone >= 0) ::close(phone);
        if (server >= 0) ::close(server);
    }
    bool Done() const { return dead || (upShut && downShut); }
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Writes what the socket takes of `out`; false when the peer is gone.
bool Flush(int fd, std::string& out, std::atomic<std::uint64_t>& counter) {
    while (!out.empty()) {
        const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            out.erase(0, static_cast<std::size_t>(sent));
            counter += static_cast<std::uint64_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

enum class Read { Data, Again, End, Failed };

Read ReadSome(int fd, std::vector<char>& buffer, std::string& into) {
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            into.assign(buffer.data(), static_cast<std::size_t>(got));
            return Read::Data;
        }
        if (got == 0) return Read::End;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Again : Read::Failed;
    }
}

double EnvironmentNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value > 0)) throw std::runtime_error(std::string(name) + " is not a positive number");
    return value;
}

}  // namespace

PhoneLink::Shape PhoneLink::Shape::FromEnvironment() {
    Shape shape;
    shape.roundTrip = EnvironmentNumber("MODSHELF_BENCH_LINK_RTT_MS", shape.roundTrip * 1e3) / 1e3;
    shape.downBitsPerSecond = EnvironmentNumber("MODSHELF_BENCH_LINK_MBIT", shape.downBitsPerSecond / 1e6) * 1e6;
    return shape;
}

PhoneLink::PhoneLink(int serverPort, Shape shape) : _shape(shape), _serverPort(serverPort) {
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener, 128) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (_listener >= 0) ::close(_listener);
        throw std::runtime_error("the phone link cannot listen on loopback");
    }
    _port = ntohs(address.sin_port);
    _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wake < 0) {
        ::close(_listener);
        throw std::runtime_error("the phone link has no wake descriptor");
    }
    _thread = std::thread([this] { Run(); });
}

PhoneLink::~PhoneLink() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wake, &one, sizeof one);
    _thread.join();
    ::close(_wake);
    ::close(_listener);
}

// One thread moves every connection's bytes: it sleeps in ppoll until a socket is ready or the
// next bytes are due, so the link's times hold to a fraction of a millisecond without spinning.
void PhoneLink::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<char> buffer(ReadSize);
    std::vector<pollfd> fds;
    const double half = _shape.roundTrip / 2;
    double linkFree = 0;   // when the link has sent the last packet it was given
    std::size_t turn = 0;  // the connection whose turn on the link comes next
    for (;;) {
        const double now = Now();
        // The phone's bytes that are due reach the server.
        for (auto& c : connections) {
            if (!c->serverConnected) continue;
            for (; !c->up.empty() && c->up.front().at <= now; c->up.pop_front()) c->toServer += c->up.front().bytes;
            if (!Flush(c->server, c->toServer, _bytesUp)) c->dead = true;
            if (c->phoneEof && c->up.empty() && c->toServer.empty() && !c->upShut) {
                ::shutdown(c->server, SHUT_WR);
                c->upShut = true;
            }
        }
        // The link sends a packet at a time, from the connections with bytes queued in turn.
        while (linkFree <= now && !connections.empty()) {
            Connection* next = nullptr;
            for (std::size_t i = 0; i < connections.size() && !next; ++i) {
                Connection& c = *connections[(turn + i) % connections.size()];
                if (c.waiting.empty() || c.waiting.front().at > now) continue;
                next = &c;
                turn = (turn + i + 1) % connections.size();
            }
            if (!next) break;
            Chunk& front = next->waiting.front();
            const std::size_t size = std::min(Packet, front.bytes.size() - front.offset);
            linkFree = std::max(linkFree, front.at) + static_cast<double>(size) * 8 / _shape.downBitsPerSecond;
            next->flight.push_back({linkFree + half, front.bytes.substr(front.offset, size)});
            front.offset += size;
            if (front.offset == front.bytes.size()) next->waiting.pop_front();
        }
        // The packets that reached the phone.
        for (auto& c : connections) {
            for (; !c->flight.empty() && c->flight.front().at <= now; c->flight.pop_front()) {
                c->toPhone += c->flight.front().bytes;
                c->queuedDown -= c->flight.front().bytes.size();
            }
            if (!Flush(c->phone, c->toPhone, _bytesDown)) c->dead = true;
            if (c->serverEof && c->waiting.empty() && c->flight.empty() && c->toPhone.empty() && !c->downShut) {
                ::shutdown(c->phone, SHUT_WR);
                c->downShut = true;
            }
        }
        std::erase_if(connections, [](const auto& c) { return c->Done(); });
        if (!connections.empty()) turn %= connections.size();

        // Sleep until a socket is ready or the next bytes are due.
        double due = std::numeric_limits<double>::infinity();
        fds.assign({{_wake, POLLIN, 0}, {_listener, POLLIN, 0}});
        for (const auto& c : connections) {
            if (c->serverConnected && !c->up.empty()) due = std::min(due, c->up.front().at);
            if (!c->flight.empty()) due = std::min(due, c->flight.front().at);
            if (!c->waiting.empty()) due = std::min(due, std::max(linkFree, c->waiting.front().at));
            const short phone = static_cast<short>((c->phoneEof ? 0 : POLLIN) | (c->toPhone.empty() ? 0 : POLLOUT));
            short server = POLLOUT;
            if (c->serverConnected)
                server =
                    static_cast<short>((c->serverEof || c->queuedDown + c->toPhone.size() >= MostQueued ? 0 : POLLIN) |
                                       (c->toServer.empty() ? 0 : POLLOUT));
            // A descriptor that wants nothing is left out, or its hang-up would wake the loop.
            fds.push_back({phone ? c->phone : -1, phone, 0});
            fds.push_back({server ? c->server : -1, server, 0});
        }
        timespec wait{};
        if (due != std::numeric_limits<double>::infinity()) {
            const double seconds = std::max(0.0, due - Now());
            wait.tv_sec = static_cast<time_t>(seconds);
            wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
        }
        if (::ppoll(fds.data(), fds.size(), due == std::numeric_limits<double>::infinity() ? nullptr : &wait, nullptr) <
                0 &&
            errno != EINTR)
            return;
        if (fds[0].revents) return;
        const double at = Now();

        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short phone = fds[2 + 2 * i].revents;
            const short server = fds[3 + 2 * i].revents;
            std::string bytes;
            if (!c.phoneEof && (phone & (POLLIN | POLLHUP | POLLERR))) {
                switch (ReadSome(c.phone, buffer, bytes)) {
                    case Read::Data:
                        c.up.push_back({std::max(at, c.open) + half, std::move(bytes)});
                        break;
                    case Read::End:
                        c.phoneEof = true;
                        break;
                    case Read::Failed:
                        c.dead = true;
                        break;
                    case Read::Again:
                        break;
                }
            }
            if (!c.serverConnected && (server & (POLLOUT | POLLHUP | POLLERR))) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(c.server, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0) c.dead = true;
                c.serverConnected = error == 0;
            } else if (c.serverConnected && !c.serverEof && (server & (POLLIN | POLLHUP | POLLERR))) {
                switch (ReadSome(c.server, buffer, bytes)) {
                    case Read::Data:
                        // The server hears of the connection half a round trip after the phone's
                        // handshake ends, and answers no sooner.
                        c.queuedDown += bytes.size();
                        c.waiting.push_back({std::max(at, c.open + half), std::move(bytes)});
                        break;
                    case Read::End:
                        c.serverEof = true;
                        break;
                    case Read::Failed:
                        c.dead = true;
                        break;
                    case Read::Again:
                        break;
                }
            }
        }

        if (fds[1].revents & POLLIN)
            for (int phone; (phone = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                auto c = std::make_unique<Connection>();
                c->phone = phone;
                c->open = at + _shape.roundTrip;
                NoDelay(phone);
                c->server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                const sockaddr_in address = Loopback(_serverPort);
                const int connected =
                    c->server < 0 ? -1
                                  : ::connect(c->server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                if (c->server < 0 || (connected != 0 && errno != EINPROGRESS))
                    continue;  // dropped: the phone sees it close
                NoDelay(c->server);
                c->serverConnected = connected == 0;
                ++_connections;
                connections.push_back(std::move(c));
            }
    }
}
