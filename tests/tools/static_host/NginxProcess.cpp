/*
 * Runs nginx for a test from a config template and hands back an object only once the server takes
 * connections. The two factories differ only in the template and the one value they supply; the
 * constructor adds the folder and the port, writes the finished config, starts the child and polls
 * it. A child that exits early costs one attempt and a new port. Everything lives in one folder,
 * and the log readers open the files there anew on each call, so what they return grows as nginx
 * writes.
 */
#include "tests/tools/static_host/NginxProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tools::testing {

namespace {

// A file that is missing or cannot be opened reads as an empty string. The constructor takes that
// as a template it cannot read, while a log that does not exist yet simply counts as empty.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Port 0 is allowed too: bound to, it makes the kernel pick a port, which is how FreePort uses it.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the kernel has just found free; nginx may still lose it to another program before it
// binds, which the caller meets as a start that fails and tries again.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    // getsockname has overwritten the 0 with the port the kernel chose, in network byte order.
    return ntohs(address.sin_port);
}

// A completed connect is enough: no request is sent, so the probe adds nothing a test would have
// to subtract as a request of its own.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

std::unique_ptr<NginxProcess> NginxProcess::Origin(const std::filesystem::path& tree, const std::filesystem::path& folder) {
    // The tree is made absolute because nginx resolves a relative root against its prefix, which
    // is the folder here and not the test's working directory.
    return std::make_unique<NginxProcess>(MODSHELF_NGINX_CONFIGS "/origin.conf.in",
                                          std::map<std::string, std::string>{{"ROOT", std::filesystem::absolute(tree)}},
                                          folder);
}

std::unique_ptr<NginxProcess> NginxProcess::Edge(const std::string& originUrl, const std::filesystem::path& folder) {
    return std::make_unique<NginxProcess>(MODSHELF_NGINX_CONFIGS "/edge.conf.in",
                                          std::map<std::string, std::string>{{"ORIGIN", originUrl}}, folder);
}

NginxProcess::NginxProcess(const std::filesystem::path& config, std::map<std::string, std::string> values,
                           const std::filesystem::path& folder)
    : _folder(std::filesystem::absolute(folder)) {
    std::filesystem::create_directories(_folder);
    const std::string templateText = ReadText(config);
    if (templateText.empty()) throw std::runtime_error("cannot read " + config.string());
    // The map was taken by value, so the constructor can add its own entries; a TEMP or PORT given
    // by the caller is overwritten.
    values["TEMP"] = _folder.string();
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = FreePort();
        values["PORT"] = std::to_string(_port);
        // Each attempt starts from the untouched template, since the replacing below uses up the
        // @PORT@ marks.
        std::string text = templateText;
        // The two added to the name's length cover the @ signs: for PORT, six characters are
        // replaced. A mark with no entry in the map stays in the text.
        for (const auto& [name, value] : values)
            for (std::size_t at; (at = text.find("@" + name + "@")) != std::string::npos;)
                text.replace(at, name.size() + 2, value);
        const std::filesystem::path conf = _folder / "nginx.conf";
        // The unnamed stream is closed at the end of this statement, so the config is whole on
        // disk before nginx starts.
        std::ofstream(conf) << text;
        _process = std::make_unique<ChildProcess>(
            std::vector<std::string>{MODSHELF_NGINX, "-e", (_folder / "error.log").string(), "-p", _folder.string(),
                                     "-c", conf.string()},
            _folder / "stderr.log");
        // Up within the watchdog, or gone (its port taken meanwhile: try another).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            if (Accepts(_port)) return;
            // A wait of zero only asks whether the child has ended.
            if (_process->Wait(std::chrono::milliseconds(0))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _process.reset();
    }
    // Reached after five attempts; both logs go into the message, since nginx may complain to
    // stderr before it has opened its error log.
    throw std::runtime_error("nginx did not start: " + ErrorLog() + ReadText(_folder / "stderr.log"));
}

NginxProcess::~NginxProcess() = default;

std::size_t NginxProcess::RequestCount() const {
    const std::string log = ReadText(_folder / "access.log");
    // Counts line ends, so a line still being written is not counted, and no log at all gives 0.
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

std::string NginxProcess::ErrorLog() const { return ReadText(_folder / "error.log"); }

}  // namespace tools::testing
