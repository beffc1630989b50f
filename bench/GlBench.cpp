// Scrolling with GL on: every frame drawn by Mesa's software renderer, the pictures decoded,
// uploaded and drawn as the cards come on screen. Each run is a child process of its own, since
// SDL and the GL context are process-wide and so that two runs never share a peak of resident
// memory.
#include "bench/BenchApp.h"
#include "bench/BenchChild.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/home/CardLoader.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/DrawList.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/TextureStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiSystem.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string GlCategory = "Vehicles";
// Screen pixels a frame: a steady finger-driven scroll for the frame times, and for memory the
// brisk fling of the memory figure without GL, which covers the same listing in fewer frames.
constexpr float GlScrollStep = 40;
constexpr float GlMemoryStep = 110;

std::string Capture(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    if (::pclose(pipe) != 0) throw std::runtime_error("the GL run failed: " + command);
    return output;
}

// VmRSS of this process in bytes.
double ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

// CPU time of the whole process, every thread's (the renderer's own included), in seconds.
double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Runs this binary as the child `mode` ("--gl-child", "--paced-child") with `arguments` and a
// fresh folder as its last argument; its "name value" lines become the benchmark's counters and
// its p99_s the iteration's time.
void ChildScroll(benchmark::State& state, BenchInputs* inputs, const std::string& mode, const std::string& arguments,
                 const std::string& folderName) {
    std::map<std::string, double> values;
    for (auto _ : state) {
        const auto folder = inputs->Workspace().NewFolder(folderName);
        std::istringstream output(Capture(SelfPath() + " " + mode + " " + arguments + " '" + folder.string() +
                                          "' 2>>'" + (folder / "app.log").string() + "'"));
        std::string name;
        double value = 0;
        while (output >> name >> value) values[name] = value;
        state.SetIterationTime(values["p99_s"]);
        // The runtime's own summary of the same frames (--frame-stats), for docs/PERFORMANCE.md.
        std::ifstream log(folder / "app.log");
        std::string line, summary;
        while (std::getline(log, line))
            if (line.rfind("frame-stats:", 0) == 0) summary = line;
        state.SetLabel(summary);
    }
    for (const auto& [name, value] : values) state.counters[name] = value;
}

// What a compositor's scroll costs at least: one textured quad over the whole frame, drawn and
// presented every frame, at the app's frame size, in a child process as the scroll's is.
void GlComposite(benchmark::State& state) {
    std::map<std::string, double> values;
    for (auto _ : state) {
        std::istringstream output(Capture(SelfPath() + " --gl-composite-child"));
        std::string name;
        double value = 0;
        while (output >> name >> value) values[name] = value;
        state.SetIterationTime(values["cpu_per_frame_s"]);
    }
    for (const auto& [name, value] : values) state.counters[name] = value;
}

void GlScroll(benchmark::State& state, BenchInputs* inputs, int entries, float step) {
    ChildScroll(state, inputs, "--gl-child", std::to_string(entries) + " " + std::to_string(static_cast<int>(step)),
                "gl-" + std::to_string(entries));
}

void PacedScroll(benchmark::State& state, BenchInputs* inputs, int entries, float step, int frames) {
    ChildScroll(state, inputs, "--paced-child",
                std::to_string(entries) + " " + std::to_string(static_cast<int>(step)) + " " + std::to_string(frames),
                "paced-" + std::to_string(entries));
}

// The frames of a --frame-stats file from `first` on: (start_ms, cpu_ms).
std::vector<std::pair<double, double>> ReadFrameStats(const std::filesystem::path& file, std::uint64_t first) {
    std::vector<std::pair<double, double>> frames;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto json = nlohmann::json::parse(line);
        if (json["frame"].get<std::uint64_t>() >= first)
            frames.emplace_back(json["start_ms"].get<double>(), json["cpu_ms"].get<double>());
    }
    return frames;
}

}  // namespace

int RunGlCompositeChild() {
    engine::gfx::GfxContext context;
    if (!context.Open({})) throw std::runtime_error("no GL context for the composite frames: " + context.Error());
    engine::gfx::TextureStore textures;
    engine::gfx::Renderer renderer(context, textures);
    const int width = context.Width(), height = context.Height();
    engine::gfx::Image layer{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < layer.pixels.size(); ++i) layer.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const engine::gfx::TextureRef texture = textures.CreatePixels(std::move(layer));
    engine::gfx::DrawList list;
    list.AddImage({0, 0, static_cast<float>(width), static_cast<float>(height)}, texture);
    auto frame = [&] {
        context.BeginFrame({0, 0, 0, 1});
        renderer.Draw(list);
        context.Present();
    };
    // The first frames upload the layer and build the state's code.
    for (int i = 0; i < 30; ++i) frame();
    constexpr int frames = 300;
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < frames; ++i) frame();
    std::cout << "cpu_per_frame_s " << (ProcessCpuSeconds() - start) / frames << "\n";
    return 0;
}

int RunGlChild(int entries, float step, const std::filesystem::path& folder) {
    BenchWorkspace scratch;
    BenchInputs inputs(scratch);
    const auto catalogue = folder / "catalogue.json";
    BenchWorkspace::WriteFile(catalogue, CatalogueGenerator().Document({{GlCategory, entries}, {"Maps", 40}}));
    BenchApp app(folder / "app", true, folder / "frame-stats.jsonl");
    if (!app.Runtime().CanDraw()) throw std::runtime_error("no GL context for the GL scroll");
    // Every frame is drawn and waits for the renderer as the app's do, though on the manual clock.
    app.Engine().GetService<engine::ui::UiSystem>().SetSkipDrawsWhenBehind(false);
    app.WarmPictureCache(GlCategory, entries, inputs.Picture({PictureGenerator::Format::Png, 256}));
    app.ServeCatalogue(catalogue);
    auto* renderer = app.Engine().FindService<engine::gfx::Renderer>();
    // As at the app's start, the renderer builds its shaders' code before the first frame it
    // draws, so that the scroll below meets no build of its own.
    if (renderer) renderer->SetWarmUp(true);
    app.StartMainScene();
    if (renderer && !app.RunUntil([renderer] { return renderer->Ready(); }, 60))
        throw std::runtime_error("the renderer's shader warm-up did not end");

    auto cards = app.Cards();
    engine::ui::ScrollRect& grid = *cards.front()->scrllRectRef;
    engine::Object& content = *grid.Content();
    auto& textures = app.Runtime().GetTextures();
    const float travel = std::max(0.0f, content.Rect().sizeDelta.y - app.Engine().RootRect().height);
    const int frames = static_cast<int>(std::ceil(travel / step));
    const double startRss = ResidentBytes();
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames) + 30);
    // Every frame's time, uploads and quads, for a look at the long ones.
    std::ofstream frameLog(folder / "frames.csv");
    frameLog << "frame,seconds,uploads,quads,draw_calls\n";
    int uploads = 0, maxUploads = 0, keptFrames = 0;
    double drawnPixels = 0;
    std::size_t peakTextures = 0;
    const double cpuAtStart = ProcessCpuSeconds();
    double scrollCpu = 0;
    for (int frame = 1; frame <= frames + 30; ++frame) {
        if (frame == frames + 1) scrollCpu = ProcessCpuSeconds() - cpuAtStart;
        const float y = std::min(travel, step * static_cast<float>(frame));
        const auto start = Clock::now();
        grid.SetVerticalNormalizedPosition(travel > 0 ? 1.0f - y / travel : 1.0f);
        app.StepFrame();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (renderer) {
            const auto& stats = renderer->LastStats();
            uploads += stats.textureUploads;
            if (frame <= frames) {
                keptFrames += stats.keptLastFrame ? 1 : 0;
                drawnPixels += static_cast<double>(stats.drawnPixels);
            }
            maxUploads = std::max(maxUploads, stats.textureUploads);
            frameLog << frame << ',' << times.back() << ',' << stats.textureUploads << ',' << stats.quads << ','
                     << stats.drawCalls << '\n';
        }
        peakTextures = std::max(peakTextures, textures.LiveCount());
    }
    // Its summary line goes to stderr, where the parent finds it.
    app.Runtime().FinishFrameStats();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > 0.025; });
    std::cout << "peak_rss_bytes " << static_cast<double>(usage.ru_maxrss) * 1024.0 << "\n"
              << "start_rss_bytes " << startRss << "\n"
              << "end_rss_bytes " << ResidentBytes() << "\n"
              << "frames " << times.size() << "\n"
              << "over_25ms " << over << "\n"
              << "p50_s " << Percentile(times, 0.5) << "\n"
              << "p99_s " << Percentile(times, 0.99) << "\n"
              << "max_s " << Percentile(times, 1.0) << "\n"
              << "uploads " << uploads << "\n"
              << "cpu_per_scroll_frame_s " << (frames > 0 ? scrollCpu / frames : 0) << "\n"
              << "kept_frames " << keptFrames << "\n"
              << "drawn_share "
              << (frames > 0 ? drawnPixels / frames /
                                   (app.Engine().RootRect().width * app.Engine().RootRect().height)
                             : 0)
              << "\n"
              << "max_uploads_in_frame " << maxUploads << "\n"
              << "peak_textures " << peakTextures << "\n"
              << "heap_in_use_bytes " << static_cast<double>(::mallinfo2().uordblks) << "\n"
              << "heap_free_bytes " << static_cast<double>(::mallinfo2().fordblks) << "\n"
              << "mapped_bytes " << static_cast<double>(::mallinfo2().hblkhd) << "\n"
              << "cpu_s "
              << static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6
              << "\n";
    return 0;
}

int RunPacedChild(int entries, float step, int frames, const std::filesystem::path& folder) {
    BenchWorkspace scratch;
    BenchInputs inputs(scratch);
    const auto catalogue = folder / "catalogue.json";
    BenchWorkspace::WriteFile(catalogue, CatalogueGenerator().Document({{GlCategory, entries}, {"Maps", 40}}));
    const auto statsFile = folder / "frame-stats.jsonl";
    BenchApp app(folder / "app", true, statsFile, true);
    if (!app.Runtime().CanDraw()) throw std::runtime_error("no GL context for the paced scroll");
    // A first scroll: every picture is downloaded from the storage service, so that transfers
    // finish between frames as cards come on screen.
    app.ServePictures(GlCategory, entries, inputs.Picture({PictureGenerator::Format::Png, 256}));
    app.ServeCatalogue(catalogue);
    app.StartMainScene();
    auto* renderer = app.Engine().FindService<engine::gfx::Renderer>();
    if (renderer && !app.RunUntil([renderer] { return renderer->Ready(); }, 60))
        throw std::runtime_error("the renderer's shader warm-up did not end");

    engine::ui::ScrollRect& grid = *app.Cards().front()->scrllRectRef;
    const float travel =
        std::max(0.0f, grid.Content()->Rect().sizeDelta.y - app.Engine().RootRect().height);
    engine::Engine& engine = app.Engine();
    // The frames of the scroll are paced by the runtime's own loop, as the app's are: a finger
    // moves the list by `step` every frame, so a frame is due every period.
    const std::uint64_t first = engine.FrameCount() + 1;
    int frame = 0;
    app.Runtime().Run(
        [&] {
            if (++frame > frames) return false;
            const float y = std::min(travel, step * static_cast<float>(frame));
            grid.SetVerticalNormalizedPosition(travel > 0 ? 1.0f - y / travel : 1.0f);
            return true;
        },
        [&engine] { return engine.TimeNanos(); });
    app.Runtime().FinishFrameStats();

    // The first frame of the run is the one the flat-out set-up's last frame began before.
    const auto stats = ReadFrameStats(statsFile, first + 1);
    std::vector<double> cpu, intervals;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        cpu.push_back(stats[i].second);
        if (i > 0) intervals.push_back((stats[i].first - stats[i - 1].first) / 1e3);
    }
    const double period = engine::Runtime::FramePeriod;
    const auto over = std::count_if(cpu.begin(), cpu.end(), [](double ms) { return ms > 8.0; });
    const auto early = std::count_if(intervals.begin(), intervals.end(), [&](double s) { return s < 0.9 * period; });
    std::cout << "frames " << stats.size() << "\n"
              << "main_over_8ms " << over << "\n"
              << "main_cpu_p50_ms " << Percentile(cpu, 0.5) << "\n"
              << "main_cpu_p99_ms " << Percentile(cpu, 0.99) << "\n"
              << "main_cpu_max_ms " << Percentile(cpu, 1.0) << "\n"
              << "period_s " << period << "\n"
              << "p50_s " << Percentile(intervals, 0.5) << "\n"
              << "p99_s " << Percentile(intervals, 0.99) << "\n"
              << "max_s " << Percentile(intervals, 1.0) << "\n"
              << "early_intervals " << early << "\n";
    return 0;
}

void RegisterGlBenchmarks(BenchContext& context) {
    const std::string small = "gl_memory_scroll/" + std::to_string(context.scale.memorySmall);
    const std::string large = "gl_memory_scroll/" + std::to_string(context.scale.memoryLarge);
    const std::string longest = "gl_scroll/" + std::to_string(context.scale.scrollLarge);
    for (const auto& [name, entries, step] : {std::tuple{small, context.scale.memorySmall, GlMemoryStep},
                                              std::tuple{large, context.scale.memoryLarge, GlMemoryStep},
                                              std::tuple{longest, context.scale.scrollLarge, GlScrollStep}})
        benchmark::RegisterBenchmark(name.c_str(), GlScroll, &context.inputs, entries, step)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    context.book.Define({"memory_gl_2000_vs_200", large + ":peak_rss_bytes", small + ":peak_rss_bytes", "MiB", 1.2});
    context.book.Define({"scroll_over_25ms_10k", longest + ":over_25ms", "", "frames", 0});
    benchmark::RegisterBenchmark("gl_composite", GlComposite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    context.book.Define({"scroll_cpu_vs_composite", longest + ":cpu_per_scroll_frame_s", "gl_composite:cpu_per_frame_s",
                         "s", 2});


    const std::string paced = "gl_paced_scroll/" + std::to_string(context.scale.pacedEntries);
    benchmark::RegisterBenchmark(paced.c_str(), PacedScroll, &context.inputs, context.scale.pacedEntries,
                                 GlScrollStep, context.scale.pacedFrames)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    context.book.Define({"scroll_main_over_8ms_100k", paced + ":main_over_8ms", "", "frames", 0});
    context.book.Define({"frame_interval_p99_vs_period", paced + ":p99_s", paced + ":period_s", "s", 1.05});
}
