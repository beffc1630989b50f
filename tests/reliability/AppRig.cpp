/*
 * Prepares a storage folder, starts an emulator process over it and launches the app with an
 * environment that points at that emulator. Both constructors end in Serve, which needs _storage
 * and _root set and fills _catalogue and _emulator for the other methods. Faults and statistics go
 * over HTTP to the emulator's port, while file contents are read straight from disk.
 */
#include "tests/reliability/AppRig.h"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/tools/storage_emulator/EmulatorProcess.h"
#include "tools/sample_content/SampleContent.h"

namespace fs = std::filesystem;

namespace modshelf::reliability {

namespace {

// A file that cannot be opened reads as empty text: Serve then throws from the JSON parse, while
// Served returns no bytes.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

fs::path AppRig::AppBinary() { return MODSHELF_APP_BINARY; }

AppRig::AppRig(fs::path root, std::vector<std::string> emulatorArgs) : _root(std::move(root)) {
    fs::path content = _root / "content";
    tools::sample_content::SampleContent::Generate(content);
    _storage = content / "storage";
    _install = content / "install";
    Serve(std::move(emulatorArgs));
}

AppRig::AppRig(fs::path root, fs::path storage, fs::path install, std::vector<std::string> emulatorArgs)
    : _root(std::move(root)), _storage(std::move(storage)), _install(std::move(install)) {
    Serve(std::move(emulatorArgs));
}

// Defined here because the header only forward-declares EmulatorProcess, and unique_ptr needs the
// complete type to delete it.
AppRig::~AppRig() = default;

// The catalogue is parsed once, before the emulator starts, so a later change to the file on disk
// does not show in Catalogue() or EntryPath.
void AppRig::Serve(std::vector<std::string> emulatorArgs) {
    _catalogue =
        nlohmann::ordered_json::parse(ReadText(_storage / tools::sample_content::SampleContent::CataloguePath));
    // The collector log goes in front, and the caller's own arguments follow it.
    emulatorArgs.insert(emulatorArgs.begin(), {"--collector-log", CollectorLog().string()});
    _emulator = std::make_unique<tools::testing::EmulatorProcess>(_storage, _root / "emulator.log", emulatorArgs);
}

std::string AppRig::Url() const { return _emulator->Url(); }

std::string AppRig::EmulatorOutput() const { return _emulator->StderrText(); }

// A failed connection leaves the result empty and throws just like a status other than 200. The
// other control calls follow the same pattern, each with a client of its own.
void AppRig::AddFault(const nlohmann::json& rule) const {
    httplib::Client control("127.0.0.1", _emulator->Port());
    auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
    if (!answer || answer->status != 200) throw std::runtime_error("the emulator refused the fault " + rule.dump());
}

void AppRig::ClearFaults() const {
    httplib::Client control("127.0.0.1", _emulator->Port());
    auto answer = control.Delete("/_emulator/faults");
    if (!answer || answer->status != 200) throw std::runtime_error("the emulator kept its faults");
}

nlohmann::json AppRig::Stats() const {
    httplib::Client control("127.0.0.1", _emulator->Port());
    auto answer = control.Get("/_emulator/stats");
    if (!answer || answer->status != 200) throw std::runtime_error("no emulator stats");
    // A body that is not valid JSON throws the library's parse error, not std::runtime_error.
    return nlohmann::json::parse(answer->body);
}

void AppRig::ResetStats() const {
    httplib::Client control("127.0.0.1", _emulator->Port());
    auto answer = control.Delete("/_emulator/stats");
    if (!answer || answer->status != 200) throw std::runtime_error("the emulator kept its stats");
}

// Reads the storage folder directly, so faults set on the emulator cannot alter these bytes.
std::vector<std::uint8_t> AppRig::Served(const std::string& relative) const {
    std::string text = ReadText(_storage / relative);
    return {text.begin(), text.end()};
}

// Positions count from zero: with three entries, 0 to 2 pass and 3 throws. The sign is tested
// before the cast, which would turn -1 into a huge number.
std::string AppRig::EntryPath(const std::string& category, int index, const char* member) const {
    const auto& all = _catalogue.at("elkoh6f");
    if (!all.contains(category)) throw std::out_of_range("no category \"" + category + "\" is served");
    const auto& entries = all.at(category);
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        throw std::out_of_range("no entry " + std::to_string(index) + " in \"" + category + "\"");
    return entries.at(static_cast<size_t>(index)).at(member).get<std::string>();
}

// The API and the content share one base URL because a single emulator serves both.
std::map<std::string, std::string> AppRig::AppEnvironment() const {
    return {
        {"MODSHELF_APP_KEY", tools::testing::AppKey},
        {"MODSHELF_APP_SECRET", tools::testing::AppSecret},
        {"MODSHELF_REFRESH_TOKEN", tools::testing::RefreshToken},
        {"MODSHELF_API_BASE", Url()},
        {"MODSHELF_CONTENT_BASE", Url()},
        {"MODSHELF_CATALOGUE_PATH", tools::sample_content::SampleContent::CataloguePath},
        {"MODSHELF_ATTRIBUTION_URL", Url() + "/collector/events"},
        {"MESA_SHADER_CACHE_DISABLE", "true"},
    };
}

std::unique_ptr<AppProcess> AppRig::StartApp(const fs::path& dataDir, const fs::path& workDir,
                                             const std::string& script,
                                             const std::map<std::string, std::string>& extraEnv) const {
    fs::create_directories(workDir);
    const fs::path scriptFile = workDir / "app.script";
    // The temporary stream closes at the end of this statement, so the script is flushed before
    // the app starts. A reused workDir gets its script overwritten, though app.out keeps growing.
    std::ofstream(scriptFile, std::ios::binary) << script;
    std::map<std::string, std::string> env = AppEnvironment();
    // The caller's values replace the rig's, and AppProcess then lays the result over the
    // inherited environment. An empty value sets the variable to empty; it does not remove it.
    for (const auto& [name, value] : extraEnv) env[name] = value;
    // The child changes into workDir before exec, so relative paths among these arguments would
    // resolve from there.
    return std::make_unique<AppProcess>(
        std::vector<std::string>{AppBinary().string(), "--headless", "--install-dir", _install.string(), "--data-dir",
                                 dataDir.string(), "--script", scriptFile.string()},
        env, workDir, workDir / "app.out");
}

}  // namespace modshelf::reliability
