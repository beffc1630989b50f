// The home screen over a category of N entries: building the listing, and the frames of a
// continuous scroll through it from top to bottom.
#include "bench/BenchApp.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/HomeScreenManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/ScrollRect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string ListingCategory = "Vehicles";

// A started app whose first category holds `entries` entries, with a warm picture cache.
std::unique_ptr<BenchApp> StartHome(BenchInputs& inputs, int entries, PictureGenerator::Kind picture) {
    const auto folder = inputs.Workspace().NewFolder("home-" + std::to_string(entries));
    const auto catalogue = folder / "catalogue.json";
    BenchWorkspace::WriteFile(catalogue, CatalogueGenerator().Document({{ListingCategory, entries}, {"Maps", 40}}));
    auto app = std::make_unique<BenchApp>(folder / "app");
    app->WarmPictureCache(ListingCategory, entries, inputs.Picture(picture));
    app->ServeCatalogue(catalogue);
    app->StartMainScene();
    return app;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Pressing the open tab again: the grid is emptied and rebuilt from the catalogue file, and
// the frame after it lays the new cards out. The refresh 0.05 s later, and the picture loads
// it starts, run untimed before the next press.
void BuildListing(benchmark::State& state, BenchInputs* inputs, int entries) {
    auto app = StartHome(*inputs, entries, {PictureGenerator::Format::Pkm, 256});
    HomeScreenManager& home = app->Home();
    double total = 0;
    for (auto _ : state) {
        CategoryButtonObj& tab = *home.currentCategoryObj;
        const auto start = Clock::now();
        home.OpenCategoryScrll(tab);
        app->StepFrame();
        const double seconds = Seconds(Clock::now() - start);
        state.SetIterationTime(seconds);
        total += seconds;
        for (int i = 0; i < 5; ++i) app->StepFrame();
    }
    const double cards = static_cast<double>(app->Cards().size());
    state.counters["cards"] = cards;
    state.counters["per_card_s"] = total / static_cast<double>(state.iterations()) / std::max(cards, 1.0);
}

struct ScrollRun {
    std::vector<double> frames;
    // Frames in which more cards refreshed than a screenful could explain.
    int wideFrames = 0;
    int thresholdCrossings = 0;
    std::size_t maxLiveTextures = 0;
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Scrolls the grid by `step` content units a frame from the top to the bottom, timing each
// frame: the position change and its notifications, the refreshes, the picture loads from the
// warm cache, layout and the draw list.
ScrollRun Scroll(BenchApp& app, float step) {
    ScrollRun run;
    auto cards = app.Cards();
    engine::ui::ScrollRect& grid = *cards.front()->scrllRectRef;
    engine::Object& content = *grid.Content();
    int refreshes = 0;
    for (CardLoader* card : cards) card->OnRefresh.push_back([&refreshes] { ++refreshes; });
    const float threshold = cards.front()->minRfrshYDiff;

    auto& textures = app.Runtime().GetTextures();
    const float height = content.Rect().sizeDelta.y;
    const float travel = std::max(0.0f, height - app.Engine().RootRect().height);
    const int frames = static_cast<int>(std::ceil(travel / step));
    float lastCrossing = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        const float y = std::min(travel, step * static_cast<float>(frame));
        refreshes = 0;
        const auto start = Clock::now();
        grid.SetVerticalNormalizedPosition(travel > 0 ? 1.0f - y / travel : 1.0f);
        app.StepFrame();
        run.frames.push_back(Seconds(Clock::now() - start));
        if (std::abs(y - lastCrossing) > threshold) {
            ++run.thresholdCrossings;
            lastCrossing = y;
        }
        // A screen shows about a dozen cards; a few screens' worth is still local work.
        if (refreshes > 48) ++run.wideFrames;
        run.maxLiveTextures = std::max(run.maxLiveTextures, textures.LiveCount());
    }
    return run;
}

void ScrollListing(benchmark::State& state, BenchInputs* inputs, int entries, float step) {
    auto app = StartHome(*inputs, entries, {PictureGenerator::Format::Pkm, 256});
    ScrollRun run;
    for (auto _ : state) {
        app->Home().OpenCategoryScrll(*app->Home().currentCategoryObj);
        for (int i = 0; i < 6; ++i) app->StepFrame();
        run = Scroll(*app, step);
        state.SetIterationTime(Percentile(run.frames, 0.99));
    }
    state.counters["frames"] = static_cast<double>(run.frames.size());
    state.counters["p50_s"] = Percentile(run.frames, 0.50);
    state.counters["p99_s"] = Percentile(run.frames, 0.99);
    state.counters["max_s"] = Percentile(run.frames, 1.0);
    state.counters["wide_frames"] = run.wideFrames;
    state.counters["crossings"] = run.thresholdCrossings;
    state.counters["max_textures"] = static_cast<double>(run.maxLiveTextures);
}

}  // namespace

void RegisterHomeBenchmarks(BenchContext& context) {
    const int small = context.scale.listingSmall;
    const int large = context.scale.listingLarge;
    const std::string listingSmall = "listing_build/" + std::to_string(small);
    const std::string listingLarge = "listing_build/" + std::to_string(large);
    for (const auto& [name, entries] : {std::pair{listingSmall, small}, std::pair{listingLarge, large}})
        benchmark::RegisterBenchmark(name.c_str(), BuildListing, &context.inputs, entries)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    context.book.Define({"listing_10k_vs_1k", listingLarge, listingSmall, "s", 11.0});

    // 110 units a frame: a brisk fling of about 6,600 units a second, crossing a card's 400-unit
    // refresh threshold every fourth frame.
    const float step = 110;
    const std::string scrollSmall = "scroll_frame_p99/" + std::to_string(context.scale.scrollSmall);
    const std::string scrollLarge = "scroll_frame_p99/" + std::to_string(context.scale.scrollLarge);
    for (const auto& [name, entries] :
         {std::pair{scrollSmall, context.scale.scrollSmall}, std::pair{scrollLarge, context.scale.scrollLarge}})
        benchmark::RegisterBenchmark(name.c_str(), ScrollListing, &context.inputs, entries, step)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    context.book.Define({"scroll_p99_10k_vs_1k", scrollLarge, scrollSmall, "s", 2.0});
}
