// Frames over 25 ms while the app writes with every fsync slowed by 50 ms, as a phone's flash can
// be: hearts tapped (each a preferences write), a 4 MB mod downloaded into a file and a burst of
// ad revenue records (each a record in the outbox), on a started home screen. The main thread must never wait on those writes.
#include "bench/BenchApp.h"
#include "bench/BenchInputs.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/catalogue/DropboxHelper.h"
#include "app/home/CardLoader.h"
#include "app/home/LikeButton.h"
#include "engine/core/DiskWriter.h"
#include "engine/core/Engine.h"
#include "engine/core/SyncDelay.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpRequest.h"
#include "engine/platform/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "sdk/attribution/AdRevenue.h"
#include "sdk/attribution/Attribution.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

void DiskStall(benchmark::State& state, BenchInputs* inputs) {
    const auto folder = inputs->Workspace().NewFolder("disk-stall");
    const auto catalogue = folder / "catalogue.json";
    BenchWorkspace::WriteFile(catalogue, CatalogueGenerator().Document({{"Vehicles", 200}, {"Maps", 40}}));
    BenchApp app(folder / "app");
    app.WarmPictureCache("Vehicles", 200, inputs->Picture({PictureGenerator::Format::Png, 256}));
    std::filesystem::create_directories(app.StorageDir() / "Mods");
    BenchWorkspace::WriteFile(app.StorageDir() / "Mods" / "bench.mod", std::string(4 << 20, 'm'));
    app.ServeCatalogue(catalogue);
    // As the app runs: its files are written off the main thread.
    engine::Engine& engine = app.Engine();
    engine.SetWritesOffMainThread(true);
    app.Runtime().GetPreferences().AttachWriter(engine.OffMainThreadWriter());
    app.Runtime().GetHttp().SetWriter(engine.OffMainThreadWriter());
    app.StartMainScene();
    engine::InjectSyncDelay(std::chrono::milliseconds(50));

    long long over = 0, frames = 0;
    double longest = 0;
    auto frame = [&] {
        const auto start = Clock::now();
        app.StepFrame();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++frames;
        longest = std::max(longest, ms);
        if (ms > 25) ++over;
    };
    for (auto _ : state) {
        std::vector<CardLoader*> cards = app.Cards();
        // Six hearts, one every other frame, then twenty paid events in one frame.
        for (int i = 0; i < 6 && i < static_cast<int>(cards.size()); ++i) {
            if (cards[static_cast<size_t>(i)]->like) cards[static_cast<size_t>(i)]->like->Click();
            frame();
            frame();
        }
        // A mod's download into the data folder, as the detail screen makes it.
        engine::net::HttpRequest download = DropboxHelper::GetRequestForFileDownload(engine, "Mods/bench.mod");
        download.SaveBodyTo(app.DataDir() / "bench.mod");
        download.Send();
        if (auto* sdk = attribution::Attribution::Find(engine)) {
            for (int i = 0; i < 20; ++i) {
                attribution::AdRevenue record("admob_sdk");
                record.SetRevenue(0.0015, "USD");
                sdk->TrackAdRevenue(record);
            }
        }
        // Until every write has completed and been handed back, each frame timed.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while ((engine.Disk().Pending() > 0 || !download.IsDone()) && Clock::now() < deadline) frame();
        if (download.Result() != engine::net::HttpResult::Success) {
            state.SkipWithError(("the download failed: " + download.Error()).c_str());
            break;
        }
    }
    engine::InjectSyncDelay(std::chrono::milliseconds(0));
    state.counters["over_25ms"] = static_cast<double>(over);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["longest_ms"] = longest;
    state.counters["one"] = 1;
}

}  // namespace

void RegisterDiskBenchmarks(BenchContext& context) {
    benchmark::RegisterBenchmark("disk_stall", DiskStall, &context.inputs)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    context.book.Define({"disk_stall_frames", "disk_stall:over_25ms", "disk_stall:one", "s", 0});
}
