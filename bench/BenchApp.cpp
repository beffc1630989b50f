#include "bench/BenchApp.h"
#include "bench/CatalogueGenerator.h"

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/MainManager.h"
#include "app/home/CardLoader.h"
#include "app/home/HomeScreenManager.h"
#include "app/scenes/LoadingScene.h"
#include "app/scenes/MainScene.h"
#include "app/ui/SystemLanguage.h"
#include "engine/core/Engine.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

BenchApp::BenchApp(const fs::path& root, bool graphics, const fs::path& frameStats, bool realClock)
    : _root(root), _data(root / "data"), _install(root / "install"), _storage(root / "storage") {
    fs::create_directories(_data);
    fs::create_directories(_install / "Resources");
    fs::create_directories(_storage);
    // The benchmark decides what stands in the grid: the app's own house-ad network stays out.
    ::setenv("MODSHELF_ADS_NETWORK", "none", 1);
    DropboxHelper::ResetForTests();
    JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
    HomeScreenManager::CurrentOpenCategory().reset();

    engine::RuntimeOptions options;
    options.manualClock = !realClock;
    options.headless = true;
    options.noGraphics = !graphics;
    options.frameStatsFile = frameStats.string();
    options.dataDir = _data.string();
    options.installDir = _install.string();
    // Files are written off the main thread, as the app's are (the catalogue, the log).
    options.writesOffMainThread = true;
    _runtime = std::make_unique<engine::Runtime>(options);
    SystemLanguage::Install(_runtime->GetEngine(), _runtime->Language());
}

BenchApp::~BenchApp() {
    // Reset by hand because member destruction would come after the static state below is cleared,
    // and the runtime must be gone by then. It also goes before the emulator that its settings
    // point at.
    _runtime.reset();
    _emulator.reset();
    DropboxHelper::ResetForTests();
    JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
    HomeScreenManager::CurrentOpenCategory().reset();
}

engine::Engine& BenchApp::Engine() { return _runtime->GetEngine(); }

void BenchApp::ServeCatalogue(const fs::path& catalogue) {
    const fs::path target = _storage / "catalogue" / "mods.json";
    fs::create_directories(target.parent_path());
    fs::copy_file(catalogue, target, fs::copy_options::overwrite_existing);
    // A second call replaces the catalogue file and keeps the running emulator, which works on the
    // same storage folder.
    if (!_emulator) _emulator = std::make_unique<tools::testing::EmulatorProcess>(_storage, _root / "emulator.log");
    auto& settings = _runtime->GetSettings();
    settings.Set("AppKey", tools::testing::AppKey);
    settings.Set("AppSecret", tools::testing::AppSecret);
    settings.Set("RefreshToken", tools::testing::RefreshToken);
    settings.Set("ApiBase", _emulator->Url());
    settings.Set("ContentBase", _emulator->Url());
}

namespace {

// `picture` at every path `pathOf(j)` gives for the entries, hard links of one file: a file
// system allows some 65,000 links to one file, so a fresh copy heads every 50,000.
template <class PathOf>
void LinkPictures(int entries, const std::vector<std::uint8_t>& picture, PathOf pathOf) {
    constexpr int LinksPerCopy = 50'000;
    fs::path first;
    for (int j = 0; j < entries; ++j) {
        const fs::path file = pathOf(j);
        fs::create_directories(file.parent_path());
        fs::remove(file);
        if (j % LinksPerCopy == 0) {
            first = file;
            std::ofstream(first, std::ios::binary)
                .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        } else {
            fs::create_hard_link(first, file);
        }
    }
}

}  // namespace

void BenchApp::WarmPictureCache(const std::string& category, int entries, const std::vector<std::uint8_t>& picture) {
    LinkPictures(entries, picture, [&](int j) {
        return _data / PictureKey::CacheFileName(CatalogueGenerator::PicturePath(category, j));
    });
}

void BenchApp::ServePictures(const std::string& category, int entries, const std::vector<std::uint8_t>& picture) {
    LinkPictures(entries, picture, [&](int j) { return _storage / CatalogueGenerator::PicturePath(category, j); });
}

void BenchApp::StartMainScene() {
    Engine().AddScene(MainSceneIndex, "Main", BuildMainScene);
    Engine().LoadScene(MainSceneIndex);
    const bool started = RunUntil(
        [] {
            // The manager and its home screen may still be null while the first frames run.
            MainManager* main = MainManager::MainInstance();
            return main && main->HomeManager() && main->HomeManager()->HasStarted();
        },
        60);
    if (!started) throw std::runtime_error("the home screen did not start against the storage emulator");
    // The first refresh comes 0.05 s after the listing.
    for (int i = 0; i < 6; ++i) StepFrame();
}

HomeScreenManager& BenchApp::Home() { return *MainManager::MainInstance()->HomeManager(); }

std::vector<CardLoader*> BenchApp::Cards() {
    std::vector<CardLoader*> cards;
    // The list holds weak references, so cards destroyed since they were made are left out.
    for (auto& card : Home().instantiatedCards)
        if (card) cards.push_back(card.Get());
    return cards;
}

void BenchApp::StepFrame() { _runtime->StepFrame(); }

bool BenchApp::RunUntil(const std::function<bool()>& condition, double realSeconds) {
    // The limit is real time while frames advance the manual clock: 600 frames are 10 s of game
    // time however fast they run. The condition is tested before the first frame, so one that
    // already holds costs none.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        StepFrame();
    }
    return true;
}
