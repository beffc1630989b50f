#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/AppProcess.h"

namespace tools::testing {
class EmulatorProcess;
}

namespace modshelf::reliability {

// What the reliability trials run the real app against: a storage folder (the sample content,
// or one a trial writes), the storage emulator serving it with its collector log, and the
// environment that points the app at both, as ./run sets it.
class AppRig {
public:
    // The sample content generated under root/content, served at once.
    explicit AppRig(std::filesystem::path root, std::vector<std::string> emulatorArgs = {});
    // `storage` and `install` already written by the caller.
    AppRig(std::filesystem::path root, std::filesystem::path storage, std::filesystem::path install,
           std::vector<std::string> emulatorArgs = {});
    ~AppRig();

    static std::filesystem::path AppBinary();

    const std::filesystem::path& Root() const { return _root; }
    const std::filesystem::path& Storage() const { return _storage; }
    const std::filesystem::path& Install() const { return _install; }
    std::filesystem::path CollectorLog() const { return _root / "collector.jsonl"; }
    std::string Url() const;
    std::string EmulatorOutput() const;

    // The control API; each throws std::runtime_error when the emulator refuses.
    void AddFault(const nlohmann::json& rule) const;
    void ClearFaults() const;
    nlohmann::json Stats() const;
    void ResetStats() const;

    // The served catalogue document, and the bytes of one served file ("pictures/a/0.png").
    const nlohmann::ordered_json& Catalogue() const { return _catalogue; }
    std::vector<std::uint8_t> Served(const std::string& relative) const;
    // The served file an entry's picture ("w9a4g") or mod file ("4mt5") names, by category and position.
    std::string EntryPath(const std::string& category, int index, const char* member) const;

    std::map<std::string, std::string> AppEnvironment() const;
    // The app headless over `dataDir` through `script` (written to workDir/<name>.script),
    // its output appended to workDir/app.out.
    std::unique_ptr<AppProcess> StartApp(const std::filesystem::path& dataDir, const std::filesystem::path& workDir,
                                         const std::string& script,
                                         const std::map<std::string, std::string>& extraEnv = {}) const;

private:
    void Serve(std::vector<std::string> emulatorArgs);

    std::filesystem::path _root;
    std::filesystem::path _storage;
    std::filesystem::path _install;
    std::unique_ptr<tools::testing::EmulatorProcess> _emulator;
    nlohmann::ordered_json _catalogue;
};

}  // namespace modshelf::reliability
