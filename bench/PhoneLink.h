#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// A phone's link between the app and a server on loopback: a TCP proxy on a free loopback port
// that delays each direction's bytes by half the round trip and lets the downlink's bytes onto
// the phone at the link's rate, through one queue that every connection shares in turn, as a
// phone's one radio link is shared by its connections. The uplink is only delayed. A
// connection costs its round trip before its first bytes go either way, as TCP's handshake
// does: the proxy accepts at once, and holds what the phone sends until the handshake would
// have ended.
//
// Not modelled: TLS's extra round trip, TCP's slow start and losses; the figures it gives are
// the least a real link of that round trip and rate costs.
class PhoneLink {
public:
    struct Shape {
        double roundTrip = 0.060;         // seconds
        double downBitsPerSecond = 10e6;  // the downlink's rate

        // The default phone, or MODSHELF_BENCH_LINK_RTT_MS and MODSHELF_BENCH_LINK_MBIT.
        static Shape FromEnvironment();
        // The least time `bytes` take down the link, one round trip of requests included.
        double Seconds(double roundTrips, double bytes) const {
            return roundTrips * roundTrip + bytes * 8 / downBitsPerSecond;
        }
    };

    // Forwards every connection to 127.0.0.1:`serverPort`. Throws std::runtime_error when it
    // cannot listen.
    PhoneLink(int serverPort, Shape shape);
    ~PhoneLink();
    PhoneLink(const PhoneLink&) = delete;
    PhoneLink& operator=(const PhoneLink&) = delete;

    int Port() const { return _port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    const Shape& GetShape() const { return _shape; }

    // Since the link began: connections accepted, bytes handed to the phone and to the server.
    std::uint64_t Connections() const { return _connections.load(); }
    std::uint64_t BytesDown() const { return _bytesDown.load(); }
    std::uint64_t BytesUp() const { return _bytesUp.load(); }

private:
    void Run();

    Shape _shape;
    int _serverPort = 0;
    int _port = 0;
    int _listener = -1;
    int _wake = -1;
    std::atomic<std::uint64_t> _connections{0}, _bytesDown{0}, _bytesUp{0};
    std::thread _thread;
};
