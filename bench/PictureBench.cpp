// A card's picture from the warm cache to a texture (LoadsCardManager::LoadPicture: the worker
// read, the texture made on the main thread, the frames in between), against decoding the same
// bytes with the decoder alone, and for PKM against copying the bytes, which is all a texture
// of ETC2 data needs.
#include "bench/BenchApp.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/Card.h"
#include "engine/core/Engine.h"
#include "engine/core/WakeSignal.h"
#include "engine/core/Object.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/TextureStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/RawImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The catalogue's document, the cache file names and the cards all build on this one name; if they
// differed, a card's picture would not be found among the files written for it.
const std::string PictureCategory = "Pictures";

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The coroutine takes the load by value, so the task lives in its frame until it ends. `done`
// refers to the caller's local, which must outlive the coroutine; the caller's loop sees to that
// by leaving only once it is true.
engine::Task<> AwaitLoad(engine::Task<> load, bool& done) {
    co_await std::move(load);
    done = true;
}

// Each iteration loads one picture of every kind; a counter per kind says its share.
void LoadFromCache(benchmark::State& state, BenchInputs* inputs) {
    const auto kinds = PictureGenerator::Kinds();
    const auto folder = inputs->Workspace().NewFolder("pictures");
    BenchApp app(folder / "app");
    const auto catalogue = app.DataDir() / JsonImgStruct::Content::LocalFileName;
    // One entry per kind, so that entry i stands for kind i in the files, the cards and the
    // counters below.
    BenchWorkspace::WriteFile(catalogue,
                              CatalogueGenerator().Document({{PictureCategory, static_cast<int>(kinds.size())}}));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& bytes = inputs->Picture(kinds[i]);
        // The bytes go straight under the name the app's cache uses for that entry's path, before
        // any load runs, so that every load starts from the disk.
        BenchWorkspace::WriteFile(app.DataDir() / PictureKey::CacheFileName(CatalogueGenerator::PicturePath(
                                                      PictureCategory, static_cast<int>(i))),
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    engine::Object& holder = app.Engine().CreateObject("Scripts");
    auto& loader = holder.AddComponent<LoadsCardManager>();
    // Run before any clock is read, so that the new component's first frame is not counted in the
    // first picture's time.
    app.StepFrame();
    auto& image = holder.CreateChild("Picture").AddComponent<engine::ui::RawImage>();

    std::vector<double> perKind(kinds.size(), 0);
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            Card card(&image, PictureCategory, static_cast<int>(i), "");
            bool done = false;
            const auto start = Clock::now();
            // Started after the clock is read, so that whatever the load does before its first
            // suspension counts too.
            app.Engine().StartTask(AwaitLoad(loader.LoadPicture(card), done));
            // The main thread waits for the worker's result as the frame loop does between
            // frames (the engine's wake signal), rather than running frames back to back
            // beside the worker.
            while (!done) {
                // The wait is capped at 1 ms, so the loop goes on stepping the engine even when no
                // signal comes.
                app.Engine().Wake().WaitFor(std::chrono::milliseconds(1));
                app.Engine().Wake().Take();
                app.Engine().Step();
            }
            // Read after the step that set `done`, so the time holds the whole of the load's last
            // frame.
            const double seconds = Seconds(Clock::now() - start);
            total += seconds;
            perKind[i] += seconds;
        }
        state.SetIterationTime(total);
        // After the iteration's time is set, so not counted. The loaded pictures are dropped here
        // so that the next iteration loads them from their files again.
        loader.ClearCategoryPictures();
        app.StepFrame();
    }
    // Sums over all iterations become a mean per iteration, in seconds, whatever unit the
    // benchmark itself is shown in.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        state.counters[kinds[i].Name() + "_s"] = perKind[i] / static_cast<double>(state.iterations());
}

void DecodeAlone(benchmark::State& state, BenchInputs* inputs) {
    const auto kinds = PictureGenerator::Kinds();
    // Pointers, not copies: the inputs must keep each picture in place while the benchmark runs.
    // Fetching them here keeps their making out of the timed part.
    std::vector<const std::vector<std::uint8_t>*> pictures;
    for (const auto& kind : kinds) pictures.push_back(&inputs->Picture(kind));
    std::vector<double> perKind(kinds.size(), 0);
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const auto& bytes = *pictures[i];
            const auto start = Clock::now();
            if (kinds[i].format == PictureGenerator::Format::Pkm) {
                // A PKM header is 16 bytes and the ETC2 blocks follow it. At 256 pixels square
                // that is 64 x 64 blocks of 8 bytes, 32,768 bytes copied.
                std::vector<std::uint8_t> blocks(bytes.begin() + 16, bytes.end());
                benchmark::DoNotOptimize(blocks.data());
            } else {
                auto decoded = engine::gfx::DecodeImage(bytes, engine::gfx::TextureStore::kDefaultMaxDecodePixels);
                benchmark::DoNotOptimize(decoded.pixels.data());
            }
            // The copy or the decoded image has left its scope by now, so freeing it is part of
            // the time.
            const double seconds = Seconds(Clock::now() - start);
            total += seconds;
            perKind[i] += seconds;
        }
        state.SetIterationTime(total);
    }
    for (std::size_t i = 0; i < kinds.size(); ++i)
        state.counters[kinds[i].Name() + "_s"] = perKind[i] / static_cast<double>(state.iterations());
}

}  // namespace

void RegisterPictureBenchmarks(BenchContext& context) {
    // The inputs are passed by pointer and used only when the benchmarks run, after this function
    // has returned, so the context must outlive the run.
    benchmark::RegisterBenchmark("picture_load_from_cache", LoadFromCache, &context.inputs)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("picture_decoder_alone", DecodeAlone, &context.inputs)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    context.book.Define({"picture_cache_vs_decoder", "picture_load_from_cache", "picture_decoder_alone", "s", 1.3});
}
