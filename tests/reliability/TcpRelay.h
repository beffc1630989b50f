#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace modshelf::reliability {

// A loopback port that forwards every connection to another one while it is up, and refuses
// connections while it is down: a service that goes away and comes back at the same address,
// keeping what it knew (the storage emulator behind it keeps its tokens and its counts).
class TcpRelay {
public:
    // Takes a free port for itself; starts down.
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int Port() const { return _port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Throws std::runtime_error when the port cannot be had again.
    void Up();
    // Stops listening and cuts every open connection.
    void Down();
    // Connections from now on go to this port: another service at the same address.
    void Retarget(int targetPort) { _targetPort = targetPort; }

private:
    void Run(int listener);

    std::atomic<int> _targetPort;
    int _port = 0;
    std::thread _thread;
    int _wake[2] = {-1, -1};
};

}  // namespace modshelf::reliability
