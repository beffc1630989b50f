#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/scenes/AppScenes.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Engine.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/reliability/AppRig.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using namespace modshelf::reliability;

namespace {

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

constexpr int PictureHeight = 200;

// A few distinct pictures of a card's size, told apart by their widths (300 + k).
std::vector<std::string> DistinctPictures() {
    std::vector<std::string> pictures;
    for (int k = 0; k < 4; ++k) {
        engine::gfx::Image image;
        image.width = 300 + k;
        image.height = PictureHeight;
        image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4,
                            static_cast<std::uint8_t>(40 * k + 60));
        auto png = engine::gfx::EncodePng(image);
        pictures.emplace_back(png.begin(), png.end());
    }
    return pictures;
}

}  // namespace

// One category of MODSHELF_LOAD_ENTRIES entries (2,000 by default), each with its own picture
// path, none of them cached, scrolled from the top to the last row by the scripted user while
// the emulator holds every picture back. The app runs in the test's process on the manual clock,
// so every frame can count the picture textures alive in the texture store: they must follow
// the screen, not the distance scrolled. Downloads stay within the HTTP client's per-host limit,
// and once the loads in flight are done every card on screen shows its own picture.
TEST(LoadTrialTest, ABigUncachedCategoryScrolledToTheEndKeepsTexturesAndConnectionsBoundedAndShowsTheLastPictures) {
    const int entries = static_cast<int>(EnvNumber("MODSHELF_LOAD_ENTRIES", 2000));
    // A drag of this many pixels a step; the long trial moves two screens at a time.
    const int step = static_cast<int>(EnvNumber("MODSHELF_LOAD_STEP", 100000));
    const int delayMs = static_cast<int>(EnvNumber("MODSHELF_LOAD_DELAY_MS", 20));
    const int perHostLimit = engine::net::HttpClientSettings{}.maxConnectionsPerHost;

    tools::testing::TempFolder temp;
    const fs::path storage = temp.Path() / "storage";
    const fs::path install = temp.Path() / "install";
    const std::vector<std::string> pictures = DistinctPictures();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int j = 0; j < entries; ++j) {
        std::string picture = "pictures/load/" + std::to_string(j) + ".png";
        WriteFile(storage / picture, pictures[static_cast<size_t>(j) % pictures.size()]);
        list.push_back({{"-dl", "Entry " + std::to_string(j)},
                        {"t3o_", "Entry number " + std::to_string(j)},
                        {"w9a4g", picture},
                        {"4mt5", "mods/load/" + std::to_string(j) + ".zip"}});
    }
    WriteFile(storage / "catalogue/mods.json", nlohmann::ordered_json{{"elkoh6f", {{"Load", list}}}}.dump());
    WriteFile(install / "Resources/guide.json", R"({"texts_list": ["Guides"]})");
    AppRig rig(temp.Path(), storage, install);
    rig.AddFault({{"match", "/pictures/*"}, {"delay_ms", delayMs}});

    DropboxHelper::ResetForTests();
    JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
    engine::RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = (temp.Path() / "data").string();
    options.installDir = install.string();
    engine::Runtime runtime(options);
    engine::Settings& settings = runtime.GetSettings();
    for (const auto& [name, value] : rig.AppEnvironment()) {
        static const std::map<std::string, std::string> keys = {{"MODSHELF_APP_KEY", "AppKey"},
                                                                {"MODSHELF_APP_SECRET", "AppSecret"},
                                                                {"MODSHELF_REFRESH_TOKEN", "RefreshToken"},
                                                                {"MODSHELF_API_BASE", "ApiBase"},
                                                                {"MODSHELF_CONTENT_BASE", "ContentBase"}};
        if (auto key = keys.find(name); key != keys.end()) settings.Set(key->second, value);
    }
    settings.Set("AdsNetwork", "none");
    RegisterAppScenes(runtime);
    runtime.GetEngine().LoadScene(LoadingSceneIndex);

    // Picture textures alive in the store, counted after every frame.
    size_t mostAlive = 0, mostBytes = 0;
    auto alive = [&] {
        size_t count = 0;
        for (const engine::gfx::Texture* texture : runtime.GetTextures().LiveTextures())
            if (texture->Height() == PictureHeight) ++count;
        return count;
    };
    // Frames with a millisecond of real time each, so that the emulator's answers come in.
    auto play = [&](const std::string& script, const std::function<bool()>& until) {
        engine::ScriptRunner runner(runtime, script);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
        bool more = true;
        while (std::chrono::steady_clock::now() < deadline) {
            runtime.StepFrame();
            mostAlive = std::max(mostAlive, alive());
            mostBytes = std::max(mostBytes, runtime.GetTextures().LiveBytes());
            if (more) more = runner.AfterFrame();
            if (!more && (!until || until())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        ASSERT_FALSE(more) << "the script did not end in time";
    };

    // Two columns of cards 446 pixels apart: enough steps to pass the last row.
    const int steps = (entries + 1) / 2 * 446 / step + 2;
    std::string script = "wait-for text \"Entry 0\" 60\nwait 1\n";
    for (int i = 0; i < steps; ++i) script += "scroll path \"AllUI/Grid\" " + std::to_string(-step) + "\n";
    script += "wait-for text \"Entry " + std::to_string(entries - 1) + "\" 10\nwait 0.5\n";
    ASSERT_NO_FATAL_FAILURE(play(script, {}));
    LoadsCardManager* loader = MainManager::MainInstance()->PictureLoadManager();
    ASSERT_NE(loader, nullptr);
    ASSERT_NO_FATAL_FAILURE(play(
        "wait 0.1\n", [&] { return loader->DownloadsInProgress() == 0 && runtime.GetHttp().PendingCount() == 0; }));
    const fs::path end = temp.Path() / "end.json";
    ASSERT_NO_FATAL_FAILURE(play("wait 0.5\ndump " + end.string() + "\n", {}));
    const size_t aliveAtEnd = alive();

    // Every card on screen shows its own entry's picture.
    nlohmann::json dump = nlohmann::json::parse(std::ifstream(end));
    const int screenHeight = dump["screen"]["height"];
    std::map<std::string, nlohmann::json> byPath;
    for (const auto& node : dump["objects"]) byPath[node["path"]] = node;
    int onScreen = 0, held = 0;
    for (const auto& [path, node] : byPath) {
        if (!path.starts_with("AllUI/Grid/Content/Card") || !path.ends_with("/Picture")) continue;
        if (node.contains("texture")) ++held;
        const auto& rect = node["rect"];
        if (!node["visible"] || rect[1].get<double>() + rect[3].get<double>() <= 0 ||
            rect[1].get<double>() >= screenHeight)
            continue;
        ++onScreen;
        std::string name = byPath[path.substr(0, path.size() - std::string("/Picture").size()) + "/Name"]["text"];
        int index = std::stoi(name.substr(name.rfind(' ') + 1));
        ASSERT_TRUE(node.contains("texture")) << name << " has no picture";
        EXPECT_EQ(node["texture"]["width"], 300 + index % 4) << name;
    }
    EXPECT_GT(onScreen, 0);
    // The textures follow the screen: at most a few screens' worth at any moment, however far
    // the category was scrolled, and the screen's alone once the loads are done.
    EXPECT_LE(mostAlive, static_cast<size_t>(4 * onScreen));
    EXPECT_LE(aliveAtEnd, static_cast<size_t>(onScreen));

    nlohmann::json stats = rig.Stats();
    const int maxConcurrent = stats["downloads"]["max"];
    int pictureRequests = 0;
    for (const auto& [path, count] : stats["requests"].items())
        if (path.starts_with("/pictures/")) pictureRequests += count.get<int>();
    EXPECT_LE(maxConcurrent, perHostLimit);
    EXPECT_GT(pictureRequests, onScreen);

    std::cout << "load trial: " << entries << " entries, " << steps << " scrolls of " << step << " px, " << delayMs
              << " ms picture latency: " << pictureRequests << " picture requests, at most " << maxConcurrent
              << " at once; at most " << mostAlive << " picture textures alive (" << mostBytes / (1024 * 1024)
              << " MB of textures in all), " << aliveAtEnd << " at the end, " << onScreen
              << " cards on screen, each with its picture, " << held << " held by cards" << std::endl;
}
