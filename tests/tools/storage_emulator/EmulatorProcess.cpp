/*
 * Launches the storage server binary as a child process for the tests and learns its port from the
 * first stdout line. The constructor blocks until that line arrives, so a fully built object has a
 * usable port. Stderr goes to a file, which is read back for error messages and log checks.
 */
#include "tests/tools/storage_emulator/EmulatorProcess.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tools::testing {

std::filesystem::path EmulatorProcess::Binary() { return MODSHELF_STORAGE_BINARY; }

EmulatorProcess::EmulatorProcess(const std::filesystem::path& root, const std::filesystem::path& stderrFile,
                                 const std::vector<std::string>& extraArgs)
    : _stderrFile(stderrFile) {
    // Port 0 lets the system pick a free port, so servers started side by side do not collide.
    std::vector<std::string> argv = {Binary().string(), "--root", root.string(),  "--port",  "0",
                                     "--app-key",       AppKey,   "--app-secret", AppSecret, "--refresh-token",
                                     RefreshToken};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    _process = std::make_unique<ChildProcess>(argv, stderrFile);

    std::optional<std::string> line = _process->ReadLine(std::chrono::seconds(30));
    const std::string prefix = "listening on http://127.0.0.1:";
    // `rfind(prefix, 0)` matches at position 0 alone, so this is a starts-with test. A missing
    // line shows up as '' in the message.
    if (!line || line->rfind(prefix, 0) != 0)
        throw std::runtime_error("emulator did not start: '" + line.value_or("") + "', stderr: " + StderrText());
    _port = std::stoi(line->substr(prefix.size()));
}

std::string EmulatorProcess::StderrText() const {
    std::ifstream in(_stderrFile);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int EmulatorProcess::Stop() {
    _process->Terminate();
    // A wait that gives no exit status within the second is reported as -1.
    return _process->Wait(std::chrono::seconds(1)).value_or(-1);
}

}  // namespace tools::testing
