// What a phone transfers from a static host (a tree of modshelf-publish served by nginx) on the
// first start after a weekly update of a 10,000-entry catalogue, through the app's own reader,
// and on a start when nothing changed.
#include "bench/AccessLog.h"
#include "bench/BenchInputs.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticHostDownload.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"
#include "tests/tools/static_host/NginxProcess.h"
#include "tools/publish/Publisher.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace fs = std::filesystem;
namespace cf = catalogue_format;
namespace pub = tools::publish;

namespace {

// A storage folder whose every picture and mod file is a small file of its own, made from its
// path, so that 10,000 entries need no 20,000 files on disk.
class MadeUpSource : public pub::Tree {
public:
    explicit MadeUpSource(std::string catalogue) : _catalogue(std::move(catalogue)) {}
    std::optional<pub::Bytes> Read(const std::string& path) override {
        const std::string text = path == "catalogue/mods.json" ? _catalogue : std::string("\x89PNG\r\n\x1a\n", 8) + path;
        return pub::Bytes(text.begin(), text.end());
    }
    bool Has(const std::string&) override { return true; }
    void Write(const std::string&, pub::ByteView) override {}
    void Remove(const std::string&) override {}
    std::vector<std::string> List(const std::string&) override { return {}; }

private:
    std::string _catalogue;
};

// The weekly update: 20 new entries at the top of two tabs, 30 descriptions edited, 5 removed.
std::string WeeklyUpdate(const std::string& document) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(document);
    auto& categories = json["elkoh6f"];
    auto tab = [&](int i) -> nlohmann::ordered_json& { return std::next(categories.begin(), i).value(); };
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 10; ++i) {
            nlohmann::ordered_json entry = tab(t)[0];
            entry["-dl"] = "New mod " + std::to_string(t) + "-" + std::to_string(i);
            entry["4mt5"] = "mods/new/" + std::to_string(t) + "-" + std::to_string(i) + ".zip";
            entry["w9a4g"] = "pictures/new/" + std::to_string(t) + "-" + std::to_string(i) + ".png";
            tab(t).insert(tab(t).begin(), entry);
        }
    for (int i = 0; i < 30; ++i) tab(2 + i % 4)[static_cast<std::size_t>(40 + i * 13)]["t3o_"] = "Edited this week " + std::to_string(i);
    for (int i = 0; i < 5; ++i) tab(6).erase(static_cast<std::size_t>(100 + i * 50));
    return json.dump(2);
}

pub::PublishReport Publish(const std::string& document, const fs::path& tree, const cf::SecretKey& key) {
    MadeUpSource source(document);
    pub::FolderTree out(tree);
    pub::PublishOptions options;
    options.now = std::time(nullptr);
    return pub::Publish(pub::SourceCatalogue::Read(source, "catalogue/mods.json"), source, out, key, options);
}

// Requests and body bytes in the access log after its first `skip` lines.
std::pair<int, double> LogSince(const fs::path& log, int skip) {
    const std::vector<AccessLine> lines = ReadAccessLog(log, static_cast<std::size_t>(skip));
    double bytes = 0;
    for (const AccessLine& line : lines) bytes += line.bodyBytes;
    return {static_cast<int>(lines.size()), bytes};
}

StaticUpdate RunUpdate(engine::Runtime& runtime, StaticHostSettings settings, bool commit) {
    engine::Engine& engine = runtime.GetEngine();
    std::optional<StaticUpdate> result;
    engine.StartTask([](engine::Engine& engine, StaticHostSettings settings, bool commit,
                        std::optional<StaticUpdate>* out) -> engine::Task<> {
        auto update = UpdateFromStaticHost(engine, std::move(settings), commit);
        *out = co_await update;
    }(engine, std::move(settings), commit, &result));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!result && std::chrono::steady_clock::now() < giveUp) {
        engine.GetManualClock()->Advance(1.0 / 60);
        engine.Step();
    }
    if (!result) throw std::runtime_error("the static host's update did not end");
    return *result;
}

void UpdateBytes(benchmark::State& state, BenchInputs* inputs) {
    const fs::path root = inputs->Workspace().NewFolder("static-host");
    const cf::SecretKey key = cf::SecretKey::Generate();
    const std::string before = CatalogueGenerator().Document(10000);
    Publish(before, root / "tree", key);
    auto nginx = tools::testing::NginxProcess::Origin(root / "tree", root / "nginx");

    engine::RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = (root / "data").string();
    options.installDir = (root / "install").string();
    fs::create_directories(root / "install/Resources");
    engine::Runtime runtime(options);
    StaticHostSettings settings{{nginx->Url()}, {key.Public()}};
    if (RunUpdate(runtime, settings, true).outcome != StaticUpdate::Outcome::Committed) {
        state.SkipWithError("the first start did not commit");
        return;
    }
    Publish(WeeklyUpdate(before), root / "tree", key);
    double bytes = 0;
    std::pair<int, double> unchanged;
    for (auto _ : state) {
        const int seen = static_cast<int>(nginx->RequestCount());
        const StaticUpdate update = RunUpdate(runtime, settings, false);
        if (update.outcome != StaticUpdate::Outcome::Staged) {
            state.SkipWithError(("the update was not staged: " + update.error).c_str());
            return;
        }
        bytes = LogSince(root / "nginx/access.log", seen).second;
        // The next start takes it; a start after that finds nothing new.
        RunCatalogue& catalogue = RunCatalogue::Of(runtime.GetEngine());
        catalogue.PromoteKeptAside();
        StaticStoreOf(runtime.GetEngine()).CommitPending(catalogue.LocalPath(), settings.keys);
        const int next = static_cast<int>(nginx->RequestCount());
        if (RunUpdate(runtime, settings, false).outcome != StaticUpdate::Outcome::Unchanged) {
            state.SkipWithError("an unchanged start found news");
            return;
        }
        unchanged = LogSince(root / "nginx/access.log", next);
    }
    state.counters["bytes"] = bytes;
    state.counters["unchanged_requests"] = unchanged.first;
    state.counters["unchanged_bytes"] = unchanged.second;
}

}  // namespace

void RegisterStaticHostBenchmarks(BenchContext& context) {
    benchmark::RegisterBenchmark("static_host_update/10000", UpdateBytes, &context.inputs)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    context.book.Define({"update_bytes_10k", "static_host_update/10000:bytes", "", "bytes", 16384});
    context.book.Define({"update_unchanged_requests", "static_host_update/10000:unchanged_requests", "", "requests", 1});
    context.book.Define({"update_unchanged_bytes", "static_host_update/10000:unchanged_bytes", "", "bytes", 0});
}

// One start's catalogue step, as the app takes it (its catalogue download behaviour, wired as the
// main scene wires it), over `data`; the hosts and credentials come from the environment
// (MODSHELF_STATIC_HOST and its key, or the storage service's settings). Ends when the step
// has nothing left to do: exit status 0 when a catalogue is shown.
int RunFleetChild(const fs::path& data) {
    engine::RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = true;
    options.dataDir = data.string();
    options.installDir = (data / "install").string();
    fs::create_directories(data / "install/Resources");
    engine::Runtime runtime(options);
    engine::Engine& engine = runtime.GetEngine();
    auto capture = std::make_shared<engine::LogCapture>();
    engine.GetLog().AddSink(capture);
    engine::Object& root = engine.CreateObject("Main");
    engine::Object& allUi = root.CreateChild("AllUI");
    allUi.SetActive(false);
    auto& download = root.AddComponent<JsonDropBoxDownload>();
    download.allUIObj = &allUi;
    download.loadIcon = &root.CreateChild("LoadIcon");
    download.offlineNotice = &root.CreateChild("Notice");
    // The step's last words on each of its paths.
    const char* ends[] = {"The static host has no newer catalogue", "is staged",
                          "could not be had from the static host", "Catalogue unchanged on the storage service",
                          "Main UI shown", "Catalogue download failed", "written to", "kept aside"};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto done = [&] {
        for (const char* end : ends)
            if (capture->Contains(end)) return true;
        return false;
    };
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        engine.GetManualClock()->Advance(1.0 / 60);
        engine.Step();
    }
    // A static host's start that showed the stored catalogue goes on to ask for news.
    while (capture->Contains("read from the device") && !capture->Contains("no newer catalogue") &&
           !capture->Contains("is staged") && !capture->Contains("could not be had") &&
           std::chrono::steady_clock::now() < giveUp) {
        engine.GetManualClock()->Advance(1.0 / 60);
        engine.Step();
    }
    return allUi.ActiveSelf() ? 0 : 1;
}
