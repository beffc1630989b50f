// Peak resident memory and live texture bytes while scrolling a category with 512 x 512
// pictures from top to bottom. Each size runs in a child process of its own, so that the two
// runs do not share a peak.
#include "bench/BenchApp.h"
#include "bench/BenchChild.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/catalogue/Card.h"
#include "app/home/CardLoader.h"
#include "app/home/RectTransformExt.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/Camera.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Names the tab in the generated catalogue and in the call that warms the picture cache, so both
// must use the same value.
const std::string MemoryCategory = "Vehicles";

// Runs `command` and returns what it wrote to stdout; throws when it fails.
std::string Capture(const std::string& command) {
    // popen hands the command to a shell, so the quotes and the stderr redirection that callers
    // put in it take effect. Only stdout comes back through the pipe.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    // pclose waits for the child and yields its exit status, so a run that fails throws here and
    // its partial output is dropped.
    if (::pclose(pipe) != 0) throw std::runtime_error("the memory run failed: " + command);
    return output;
}

// The figures are the counters the child prints; the benchmark's own time is just how long the
// whole child run took.
void MemoryPeak(benchmark::State& state, BenchInputs* inputs, int entries) {
    std::map<std::string, double> values;
    for (auto _ : state) {
        const auto folder = inputs->Workspace().NewFolder("memory-" + std::to_string(entries));
        // The child's stderr is appended to app.log in its folder, which keeps log lines out of
        // the "name value" pairs parsed below.
        std::istringstream output(Capture(SelfPath() + " --memory-child " + std::to_string(entries) + " '" +
                                          folder.string() + "' 2>>'" + (folder / "app.log").string() + "'"));
        std::string name;
        double value = 0;
        while (output >> name >> value) values[name] = value;
    }
    for (const auto& [name, value] : values) state.counters[name] = value;
}

}  // namespace

// Body of the child process: it sets up the app, scrolls the listing once and prints its peaks to
// stdout for MemoryPeak to parse.
int RunMemoryChild(int entries, const std::filesystem::path& folder) {
    BenchWorkspace scratch;
    BenchInputs inputs(scratch);
    const auto catalogue = folder / "catalogue.json";
    BenchWorkspace::WriteFile(catalogue, CatalogueGenerator().Document({{MemoryCategory, entries}, {"Maps", 40}}));
    BenchApp app(folder / "app");
    app.WarmPictureCache(MemoryCategory, entries, inputs.Picture({PictureGenerator::Format::Png, 512}));
    app.ServeCatalogue(catalogue);
    app.StartMainScene();

    auto cards = app.Cards();
    engine::ui::ScrollRect& grid = *cards.front()->scrllRectRef;
    engine::Object& content = *grid.Content();
    auto& textures = app.Runtime().GetTextures();
    engine::ui::Camera* camera = engine::ui::Camera::Main(app.Engine());
    const float travel = std::max(0.0f, content.Rect().sizeDelta.y - app.Engine().RootRect().height);
    const float step = 110;
    // Rounded up so that the last step reaches the bottom: a travel of 1000 gives 10 frames, the
    // tenth clamped from 1100 to 1000.
    const int frames = static_cast<int>(std::ceil(travel / step));
    // Textures that are not card pictures (the scene's art, the glyph atlas).
    std::size_t pictures = 0;
    for (CardLoader* card : cards) pictures += card->loaderPicture.HasPicture() ? 1 : 0;
    // Taken once before the scroll; the subtraction at the end treats this count as constant.
    const std::size_t otherTextures = textures.LiveCount() - pictures;
    std::size_t peakBytes = 0, peakCount = 0, peakOnScreen = 0;
    // The 30 extra frames stay at the bottom, since y is clamped to travel, and still count
    // towards the peaks.
    for (int frame = 1; frame <= frames + 30; ++frame) {
        const float y = std::min(travel, step * static_cast<float>(frame));
        // Position 1 is the top and 0 the bottom: with a travel of 1000, y = 110 gives 0.89. A
        // listing that fits the screen has no travel and stays at 1, avoiding a division by zero.
        grid.SetVerticalNormalizedPosition(travel > 0 ? 1.0f - y / travel : 1.0f);
        app.StepFrame();
        // Counting walks the cards there are now (they come and go with their cells as the grid
        // scrolls), every 64th frame, so that a long run measures the app and not this loop.
        std::size_t onScreen = 0;
        // The second condition samples the bottom even when the frame count is no multiple of 64:
        // 200 frames are sampled at 64, 128, 192 and 200. Other frames leave onScreen at 0, which
        // cannot change the peak.
        if (frame % 64 == 0 || frame == frames)
            for (CardLoader* card : app.Cards())
                if (card->loaderPicture.cardImg &&
                    RectTransformExt::IsAnyCrnrVisible(card->loaderPicture.cardImg->GetObject(), camera))
                    ++onScreen;
        peakBytes = std::max(peakBytes, textures.LiveBytes());
        peakCount = std::max(peakCount, textures.LiveCount());
        peakOnScreen = std::max(peakOnScreen, onScreen);
    }
    // Linux gives ru_maxrss in KiB, hence the factor of 1024 below. It is the high-water mark of
    // the whole process, setup included.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Each name must be one word followed by a number, because the parent reads pairs with >> and
    // stops at the first that does not parse.
    std::cout << "peak_rss_bytes " << static_cast<double>(usage.ru_maxrss) * 1024.0 << "\n"
              << "peak_texture_bytes " << static_cast<double>(peakBytes) << "\n"
              << "peak_picture_textures " << static_cast<double>(peakCount - otherTextures) << "\n"
              << "peak_cards_on_screen " << static_cast<double>(peakOnScreen) << "\n"
              << "frames " << frames << "\n";
    return 0;
}

void RegisterMemoryBenchmarks(BenchContext& context) {
    const std::string small = "memory_scroll/" + std::to_string(context.scale.memorySmall);
    const std::string large = "memory_scroll/" + std::to_string(context.scale.memoryLarge);
    for (const auto& [name, entries] :
         {std::pair{small, context.scale.memorySmall}, std::pair{large, context.scale.memoryLarge}})
        benchmark::RegisterBenchmark(name.c_str(), MemoryPeak, &context.inputs, entries)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    // The keys join a registered benchmark name and a counter name, so peak_rss_bytes must match
    // what RunMemoryChild prints.
    context.book.Define({"memory_2000_vs_200", large + ":peak_rss_bytes", small + ":peak_rss_bytes", "MiB", 1.2});
}
