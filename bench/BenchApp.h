#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
class Runtime;
}  // namespace engine
namespace tools::testing {
class EmulatorProcess;
}
class CardLoader;
class HomeScreenManager;

// The app in this process as the tests run it: a runtime on the manual clock, headless (with no
// GL unless asked for), over folders of its own, with the storage emulator on loopback when asked. Frames run
// flat out (no pacing), so that what is timed is the main thread's own work.
class BenchApp {
public:
    // With `frameStats`, the runtime writes its frame statistics there (--frame-stats). With
    // `realClock`, the runtime runs on the real clock as the app does (its GL opening on a helper
    // thread, Runtime::Run pacing frames); StepFrame and RunUntil still step flat out.
    explicit BenchApp(const std::filesystem::path& root, bool graphics = false,
                      const std::filesystem::path& frameStats = {}, bool realClock = false);
    ~BenchApp();
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    engine::Runtime& Runtime() { return *_runtime; }
    engine::Engine& Engine();
    const std::filesystem::path& DataDir() const { return _data; }
    const std::filesystem::path& StorageDir() const { return _storage; }

    // Puts the catalogue where the app downloads it from, starts the emulator and points the
    // app's settings at it.
    void ServeCatalogue(const std::filesystem::path& catalogue);
    // A warm picture cache: every entry of the category gets the same picture, hard-linked.
    void WarmPictureCache(const std::string& category, int entries, const std::vector<std::uint8_t>& picture);
    // The storage serves every entry of the category the same picture (hard-linked), for a
    // cold cache to download.
    void ServePictures(const std::string& category, int entries, const std::vector<std::uint8_t>& picture);
    // Loads the main scene and runs until the home screen has built its first listing and
    // raised its first refresh. Throws std::runtime_error when that does not happen in time.
    void StartMainScene();

    HomeScreenManager& Home();
    std::vector<CardLoader*> Cards();

    // One frame of 1/60 s of game time.
    void StepFrame();
    // Frames until `condition` holds; false when `realSeconds` pass first.
    bool RunUntil(const std::function<bool()>& condition, double realSeconds);

private:
    std::filesystem::path _root;
    std::filesystem::path _data;
    std::filesystem::path _install;
    std::filesystem::path _storage;
    std::unique_ptr<tools::testing::EmulatorProcess> _emulator;
    std::unique_ptr<engine::Runtime> _runtime;
};
