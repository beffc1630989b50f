#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "engine/net/HttpClient.h"

namespace engine::net::testing {

// Holds handlers back until the test opens it; opening it at teardown lets the server stop.
class Gate {
public:
    void Open();
    // False when the wait ran out before the gate opened.
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool IsOpen();

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

// An httplib server on 127.0.0.1 at a free port, listening in its own thread.
class LoopbackServer {
public:
    LoopbackServer();
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme);
    ~LoopbackServer();

    httplib::Server& Http() { return *_server; }
    // Binds and listens; handlers must be registered before.
    void Start();
    void Stop();
    int Port() const { return _port; }
    std::string Url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> _server;
    std::string _scheme;
    std::thread _thread;
    int _port = 0;
};

// Polls the client, as the frame loop would, until the condition holds or the watchdog fires.
bool PollUntil(HttpClient& client, const std::function<bool()>& condition,
               std::chrono::milliseconds watchdog = std::chrono::seconds(20));

// A loopback port that nothing listens on.
int ClosedPort();

// A fresh folder removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return _path; }
    // The names of the files in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path _path;
};

}  // namespace engine::net::testing
