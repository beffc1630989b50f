/*
 * Provides what the network tests share: a gate that holds server handlers back, a server on its
 * own thread, a polling loop with a watchdog, an unused port and a temporary folder. A test
 * registers its handlers, calls Start and only then asks for URLs, because the port is chosen at
 * that point.
 */
#include "tests/engine/net/NetTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine::net::testing {

void Gate::Open() {
    {
        // The flag changes under the lock, so a waiter cannot miss the wake-up between its check
        // and its sleep.
        std::lock_guard lock(_mutex);
        _open = true;
    }
    _opened.notify_all();
}

bool Gate::Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    // Returns true at once if the gate is already open, and false if the limit passes first.
    return _opened.wait_for(lock, limit, [this] { return _open; });
}

bool Gate::IsOpen() {
    std::lock_guard lock(_mutex);
    return _open;
}

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : _server(std::move(server)), _scheme(std::move(scheme)) {
    // Without it, a response written in two parts waits for the client's delayed ACK.
    _server->set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
    // Binding comes before the thread starts, so the port is known when Start returns.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("test server cannot bind to loopback");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the server's loop runs, so that requests and Stop find it running.
    while (!_server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server did not start");
        std::this_thread::yield();
    }
}

void LoopbackServer::Stop() {
    // After the join the thread is no longer joinable, so a second Stop, as from the destructor
    // after TearDown, does nothing.
    if (_thread.joinable()) {
        _server->stop();
        _thread.join();
    }
}

std::string LoopbackServer::Url(const std::string& path) const {
    return _scheme + "://127.0.0.1:" + std::to_string(_port) + path;
}

bool PollUntil(HttpClient& client, const std::function<bool()>& condition, std::chrono::milliseconds watchdog) {
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    // The condition is tested before the deadline and before the first Poll, so one that already
    // holds returns true without polling.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The address has port 0, so the system picks a free one. getsockname reads it back, and closing
// the socket leaves nobody listening there.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free loopback port");
    close(fd);
    return ntohs(address.sin_port);
}

TempFolder::TempFolder() {
    const char* base = std::getenv("MODSHELF_BINARY_DIR");
    std::string pattern = (std::filesystem::path(base ? base : "/tmp") / "net-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a temporary folder");
    _path = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(_path, ignored);
}

std::vector<std::string> TempFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_path))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace engine::net::testing
