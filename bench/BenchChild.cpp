/*
 * Runs this same binary as a child process and reads its numbers back from stdout. SelfPath gives
 * the path to launch, RunChildValues runs the command and collects the pairs it prints, and
 * CardsShowingPictures tells when a running app's home screen has filled.
 */
#include "bench/BenchChild.h"

#include "app/catalogue/MainManager.h"
#include "app/home/CardLoader.h"
#include "app/home/HomeScreenManager.h"
#include "app/home/RectTransformExt.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Camera.h"
#include "engine/ui/RawImage.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

double SteadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string SelfPath() {
    char path[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) throw std::runtime_error("cannot find the benchmark's own binary");
    return std::string(path, static_cast<std::size_t>(length));
}

bool RunChildValues(const std::string& command, std::map<std::string, double>& values, double& spawned) {
    spawned = SteadyNow();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start the app's run");
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    // A non-zero exit or a death by signal returns before parsing: values stays untouched, though
    // spawned is already set.
    if (::pclose(pipe) != 0) return false;
    // Reading stops at the first pair that does not parse, and a repeated name keeps its last
    // value.
    std::istringstream lines(output);
    std::string name;
    double value = 0;
    while (lines >> name >> value) values[name] = value;
    return true;
}

std::optional<int> CardsShowingPictures(engine::Engine& engine) {
    MainManager* main = MainManager::MainInstance();
    HomeScreenManager* home = main ? main->HomeManager() : nullptr;
    if (!home || !home->HasStarted() || home->instantiatedCards.empty()) return std::nullopt;
    engine::ui::Camera* camera = engine::ui::Camera::Main(engine);
    int onScreen = 0;
    for (auto& card : home->instantiatedCards) {
        if (!card || !card->loaderPicture.cardImg) continue;
        if (!RectTransformExt::IsAnyCrnrVisible(card->loaderPicture.cardImg->GetObject(), camera)) continue;
        ++onScreen;
        // One visible card without a picture makes the whole answer nullopt; cards off screen were
        // skipped above.
        if (!card->loaderPicture.HasPicture()) return std::nullopt;
    }
    if (onScreen == 0) return std::nullopt;
    return onScreen;
}
