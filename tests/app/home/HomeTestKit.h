#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Engine.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace modshelf::test {

namespace fs = std::filesystem;

// The game time a wait on the emulator may take: far more than any answer needs, since frames
// pause a millisecond of real time each; on a loaded machine only the watchdog
// (tests/support/RunUntil.h) ends a wait that hangs.
inline constexpr double NetworkGameSeconds = 600;

// A PNG of one colour whose size tells the pictures apart.
inline std::vector<std::uint8_t> PngOf(int width, int height, std::uint32_t rgba) {
    engine::gfx::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        image.pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        image.pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        image.pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return engine::gfx::EncodePng(image);
}

struct TestEntry {
    std::string name;
    std::string description;
    std::string img;  // storage path of the picture, no leading "/"
};
using TestCategory = std::pair<std::string, std::vector<TestEntry>>;

// The catalogue document for these categories, in this order.
inline std::string CatalogueJson(const std::vector<TestCategory>& categories) {
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    for (const auto& [name, entries] : categories) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& e : entries)
            list.push_back({{"t3o_", e.description}, {"-dl", e.name}, {"w9a4g", e.img}, {"4mt5", "mods/x.zip"}});
        all[name] = std::move(list);
    }
    return nlohmann::ordered_json{{"elkoh6f", all}}.dump();
}

// `count` entries named "<prefix> <j>" with pictures at "pictures/<prefix>/<j>.png".
inline std::vector<TestEntry> Entries(const std::string& prefix, int count) {
    std::vector<TestEntry> entries;
    for (int j = 0; j < count; ++j)
        entries.push_back({prefix + " " + std::to_string(j), "About " + prefix + " " + std::to_string(j),
                           "pictures/" + prefix + "/" + std::to_string(j) + ".png"});
    return entries;
}

// The storage emulator over a folder of its own, with helpers for its files, faults and counts.
class Storage {
public:
    explicit Storage(const fs::path& root) : _root(root / "storage") {
        fs::create_directories(_root);
        _emulator = std::make_unique<tools::testing::EmulatorProcess>(_root, root / "emulator.log");
    }

    const fs::path& Root() const { return _root; }
    std::string Url() const { return _emulator->Url(); }

    void Write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((_root / relative).parent_path());
        std::ofstream(_root / relative, std::ios::binary) << bytes;
    }
    void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    std::vector<std::uint8_t> Read(const std::string& relative) const {
        std::ifstream in(_root / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The catalogue at the app's default path, and a picture for every entry whose size is
    // (20 + category number, 10 + position), so that a texture tells which entry it shows.
    void WriteCatalogue(const std::vector<TestCategory>& categories) const {
        Write("catalogue/mods.json", CatalogueJson(categories));
        int c = 0;
        for (const auto& [name, entries] : categories) {
            for (size_t j = 0; j < entries.size(); ++j)
                Write(entries[j].img, PngOf(20 + c, 10 + static_cast<int>(j), 0x3366ccffu + static_cast<unsigned>(j)));
            ++c;
        }
    }

    void AddFault(const nlohmann::json& rule) const {
        httplib::Client control("127.0.0.1", _emulator->Port());
        auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
        if (!answer || answer->status != 200) throw std::runtime_error("fault not taken: " + rule.dump());
    }
    void ClearFaults() const {
        httplib::Client control("127.0.0.1", _emulator->Port());
        auto answer = control.Delete("/_emulator/faults");
        if (!answer || answer->status != 200) throw std::runtime_error("faults not cleared");
    }
    void ExpireTokens() const {
        httplib::Client control("127.0.0.1", _emulator->Port());
        auto answer = control.Post("/_emulator/expire-tokens", "", "application/json");
        if (!answer || answer->status != 200) throw std::runtime_error("tokens not expired");
    }
    nlohmann::json Stats() const {
        httplib::Client control("127.0.0.1", _emulator->Port());
        auto answer = control.Get("/_emulator/stats");
        if (!answer || answer->status != 200) throw std::runtime_error("no emulator stats");
        return nlohmann::json::parse(answer->body);
    }
    // Download requests made for one storage path ("/pictures/...").
    int Requests(const std::string& path) const { return Stats()["requests"].value(path, 0); }
    // Download requests made for every path under a prefix.
    int RequestsUnder(const std::string& prefix) const {
        int total = 0;
        nlohmann::json stats = Stats();
        for (const auto& [path, count] : stats["requests"].items())
            if (path.rfind(prefix, 0) == 0) total += count.get<int>();
        return total;
    }

    void PointAt(engine::Settings& settings) const {
        settings.Set("AppKey", tools::testing::AppKey);
        settings.Set("AppSecret", tools::testing::AppSecret);
        settings.Set("RefreshToken", tools::testing::RefreshToken);
        settings.Set("ApiBase", Url());
        settings.Set("ContentBase", Url());
    }

private:
    fs::path _root;
    std::unique_ptr<tools::testing::EmulatorProcess> _emulator;
};

// How the end-to-end tests run the app: on the manual clock, headless and without graphics (unless
// asked), over `folders`, with their installation folder unless another is given.
inline engine::RuntimeOptions AppRunOptions(const TempFolders& folders, const fs::path& install = {},
                                            bool graphics = false) {
    engine::RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = !graphics;
    options.dataDir = folders.data.string();
    options.installDir = (install.empty() ? folders.install : install).string();
    return options;
}

// What a launch does: the app served by `storage`, its scenes registered, the loading scene loaded.
inline void StartApp(engine::Runtime& runtime, const Storage& storage) {
    storage.PointAt(runtime.GetSettings());
    RegisterAppScenes(runtime);
    runtime.GetEngine().LoadScene(LoadingSceneIndex);
}

// The class-wide state of the catalogue's download, as a fresh start has it.
inline void ResetDownloadStatics() {
    DropboxHelper::ResetForTests();
    JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
}

}  // namespace modshelf::test
