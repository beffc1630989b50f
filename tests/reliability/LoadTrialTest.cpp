#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "tests/reliability/AppRig.h"
#include "tests/tools/harness/TempFolder.h"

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

// A few distinct pictures of a card's size, told apart by their widths.
std::vector<std::string> DistinctPictures() {
    std::vector<std::string> pictures;
    for (int k = 0; k < 4; ++k) {
        engine::gfx::Image image;
        image.width = 300 + k;
        image.height = 200;
        image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, static_cast<std::uint8_t>(40 * k + 60));
        auto png = engine::gfx::EncodePng(image);
        pictures.emplace_back(png.begin(), png.end());
    }
    return pictures;
}

}  // namespace

// One category of MODSHELF_LOAD_ENTRIES entries (2,000 by default), each with its own picture
// path, none of them cached, scrolled from the top to the bottom by the scripted user of the
// real app while the emulator holds every picture back. The app's memory must stay bounded (the
// textures of cards that left the screen are released), its downloads stay within the HTTP
// client's per-host limit, and the cards on screen at the end all get their pictures.
TEST(LoadTrialTest, ABigUncachedCategoryScrolledToTheEndKeepsMemoryAndConnectionsBoundedAndShowsTheLastPictures) {
    const int entries = static_cast<int>(EnvNumber("MODSHELF_LOAD_ENTRIES", 2000));
    // A drag of this many pixels a step; the long trial moves a screen at a time.
    const int step = static_cast<int>(EnvNumber("MODSHELF_LOAD_STEP", 100000));
    const int delayMs = static_cast<int>(EnvNumber("MODSHELF_LOAD_DELAY_MS", 20));
    constexpr int PerHostLimit = 6;  // engine::net::HttpClientSettings::maxConnectionsPerHost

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

    // Two columns of cards 446 pixels apart: enough steps to pass the last row.
    const int rows = (entries + 1) / 2;
    const int steps = rows * 446 / step + 2;
    const fs::path work = temp.Path() / "work";
    std::string script = "wait-for text \"Entry 0\" 60\nwait 1\ndump " + (work / "top.json").string() + "\n";
    for (int i = 0; i < steps; ++i) script += "scroll path \"AllUI/Grid\" " + std::to_string(-step) + "\n";
    const std::string last = "Entry " + std::to_string(entries - 1);
    script += "wait-for text \"" + last + "\" 10\n"
              "wait 2\n"
              "dump " + (work / "end.json").string() + "\n"
              "wait 0.2\n"
              "quit\n";
    // AddressSanitizer holds freed memory back for a while; a short quarantine lets the peak
    // resident size show what the app keeps rather than what the sanitizer does. No GL: with
    // Mesa's software renderer the peak also grows with how the C library's allocator places
    // the driver's copies of the textures (see the README's Reliability section), which is no
    // measure of the app.
    auto app = rig.StartApp(temp.Path() / "data", work, script,
                            {{"MODSHELF_ADS_NETWORK", "none"},
                             {"ASAN_OPTIONS", "quarantine_size_mb=8"},
                             {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/none.json"},
                             {"DISPLAY", ""}});

    // The peak resident size once the first screen is shown, and at the end.
    long topPeak = 0, endPeak = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!app->Ended() && std::chrono::steady_clock::now() < deadline) {
        if (auto peak = app->StatusKilobytes("VmHWM")) {
            if (!topPeak && fs::exists(work / "top.json")) topPeak = *peak;
            endPeak = *peak;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto status = app->Wait(std::chrono::seconds(5));
    ASSERT_TRUE(status) << "the app did not end";
    std::ifstream outFile(work / "app.out");
    std::string out((std::istreambuf_iterator<char>(outFile)), {});
    ASSERT_EQ(*status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);

    // Cards holding a texture at the end, on screen or not, and the pictures of those on screen.
    nlohmann::json end = nlohmann::json::parse(std::ifstream(work / "end.json"));
    const int screenHeight = end["screen"]["height"];
    std::map<std::string, nlohmann::json> byPath;
    for (const auto& node : end["objects"]) byPath[node["path"]] = node;
    int withTexture = 0, onScreen = 0, shown = 0;
    for (const auto& [path, node] : byPath) {
        if (!path.starts_with("AllUI/Grid/Content/Card") || !path.ends_with("/Picture")) continue;
        if (node.contains("texture")) ++withTexture;
        const auto& rect = node["rect"];
        bool visible = node["visible"] && rect[1].get<double>() + rect[3].get<double>() > 0 &&
                       rect[1].get<double>() < screenHeight;
        if (!visible) continue;
        ++onScreen;
        std::string card = path.substr(0, path.size() - std::string("/Picture").size());
        std::string name = byPath[card + "/Name"]["text"];
        int index = std::stoi(name.substr(name.rfind(' ') + 1));
        ASSERT_TRUE(node.contains("texture")) << name << " has no picture";
        EXPECT_EQ(node["texture"]["width"], 300 + index % 4) << name;
        ++shown;
    }
    EXPECT_GT(onScreen, 0);
    EXPECT_EQ(shown, onScreen);
    // Textures follow the screen. A picture that lands after its card has left the screen stays
    // until a scroll passes that card again, so a few more than the screen's may be alive, but
    // never a share of the category.
    EXPECT_LE(withTexture, std::max(3 * onScreen, entries / 10)) << "cards still holding pictures off screen";

    nlohmann::json stats = rig.Stats();
    const int maxConcurrent = stats["downloads"]["max"];
    int pictureRequests = 0;
    for (const auto& [path, count] : stats["requests"].items())
        if (path.starts_with("/pictures/")) pictureRequests += count.get<int>();
    EXPECT_LE(maxConcurrent, PerHostLimit);
    EXPECT_GT(pictureRequests, 0);
    // Every picture decoded into a 300x200 RGBA texture would be 240 KB; a whole category of
    // them kept would add entries * 240 KB. A bounded app adds far less than a tenth of that.
    const long wholeCategoryKb = static_cast<long>(entries) * 300 * 200 * 4 / 1024;
    EXPECT_GT(topPeak, 0);
    EXPECT_LT(endPeak - topPeak, wholeCategoryKb / 10) << "peak " << endPeak << " kB, first screen " << topPeak << " kB";

    std::cout << "load trial: " << entries << " entries, " << steps << " scrolls of " << step << " px, "
              << delayMs << " ms picture latency: " << pictureRequests << " picture requests, at most "
              << maxConcurrent << " at once; peak memory " << topPeak / 1024 << " MB after the first screen, "
              << endPeak / 1024 << " MB at the end; " << withTexture << " card textures alive, " << shown << " of "
              << onScreen << " cards on screen with their pictures" << std::endl;
}
