// From process start to the first frame in which every card on screen shows its picture, with
// the catalogue served by the storage emulator on loopback, cold (no picture cached) and warm,
// against the limit: process start to the first presented frame of an empty scene, plus the
// same token, catalogue and picture work done alone, one after another, with no app around it.
#include "bench/BenchChild.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/CatalogueGenerator.h"
#include "bench/FigureBook.h"

#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/scenes/AppScenes.h"
#include "app/ui/SystemLanguage.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/TextureStore.h"
#include "engine/platform/Paths.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// The served files, the cached files, the catalogue and the work done alone all take their paths
// from this name, so they agree on which picture belongs to entry i.
const std::string StartCategory = "Vehicles";
// Every entry gets this same picture. Its format also chooses between copying and decoding in
// WorkAlone, so changing it here changes both sides of the comparison.
const PictureGenerator::Kind StartPicture{PictureGenerator::Format::Pkm, 256};

// The parent subtracts the moment it spawned a child from moments the child prints, so both
// processes must read the same clock with the same origin.
double Now() { return SteadyNow(); }

// Six bits at a time are taken from the top of the pending ones. `bits` is the number of pending
// bits less six, so a digit is ready whenever it is not negative. For "M" (77): bits becomes 2, 77
// >> 2 = 19 gives 'T', and bits falls to -4, which leaves two bits for the tail.
std::string Base64(const std::string& text) {
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = -6;
    // Read as unsigned, since a negative char would spoil the bits already gathered.
    for (unsigned char c : text) {
        // Old bits are never cleared and may run off the top; unsigned arithmetic allows that, and
        // the mask below keeps only the six wanted.
        value = (value << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out += Digits[(value >> bits) & 0x3F];
            bits -= 6;
        }
    }
    // Two or four bits are left over when the length is no multiple of three; they are filled up
    // with zeros to one more digit. For "M" that is (77 << 8) >> 4 = 1232, whose low six bits are
    // 16, 'Q', and the padding makes "TQ==".
    if (bits > -6) out += Digits[((value << 8) >> (bits + 8)) & 0x3F];
    while (out.size() % 4) out += '=';
    return out;
}

// The work of a start alone: the token, the catalogue's download, its write and parse, then
// reading and decoding the pictures of the cards a start shows first.
double WorkAlone(int port, const fs::path& data, int pictures, bool cold) {
    const double start = Now();
    httplib::Client client("127.0.0.1", port);
    const std::string credentials = Base64(std::string(tools::testing::AppKey) + ":" + tools::testing::AppSecret);
    auto token = client.Post("/oauth2/token", {{"Authorization", "Basic " + credentials}},
                             std::string("grant_type=refresh_token&refresh_token=") + tools::testing::RefreshToken,
                             "application/x-www-form-urlencoded");
    // The result is empty when no answer came at all, so it is tested before its status is read.
    if (!token || token->status != 200) throw std::runtime_error("the emulator refused the token request");
    // The token is cut out by searching, without a JSON parser. In {"access_token":"abc"} the
    // colon is at 15 and the value starts at 17, after its quote; the next quote, at 20, ends it.
    // This needs the key to be present and the value to hold no escaped quote.
    const auto tokenStart = token->body.find("\"access_token\"");
    const auto valueStart = token->body.find('"', token->body.find(':', tokenStart) + 1) + 1;
    const std::string accessToken = token->body.substr(valueStart, token->body.find('"', valueStart) - valueStart);
    auto catalogue = client.Post(
        "/2/files/download",
        {{"Authorization", "Bearer " + accessToken}, {"Dropbox-API-Arg", R"({"path": "/catalogue/mods.json"})"}}, "",
        "application/octet-stream");
    if (!catalogue || catalogue->status != 200) throw std::runtime_error("the emulator refused the catalogue download");
    const fs::path local = data / "alone-catalogue";
    // Written and read back rather than parsed from memory, so that the file's cost is in the sum.
    BenchWorkspace::WriteFile(local, catalogue->body);
    auto content = JsonImgStruct::Content::ReadFile(local);
    benchmark::DoNotOptimize(content);
    for (int i = 0; i < pictures; ++i) {
        std::vector<std::uint8_t> bytes;
        // A cold start pays for each picture's download and its write to disk; a warm one only
        // reads the file, under the name the app's cache gives it.
        if (cold) {
            const std::string arg = R"({"path": "/)" + CatalogueGenerator::PicturePath(StartCategory, i) + "\"}";
            auto answer =
                client.Post("/2/files/download", {{"Authorization", "Bearer " + accessToken}, {"Dropbox-API-Arg", arg}},
                            "", "application/octet-stream");
            if (!answer || answer->status != 200) throw std::runtime_error("the emulator refused a picture download");
            bytes.assign(answer->body.begin(), answer->body.end());
            BenchWorkspace::WriteFile(data / ("alone-picture-" + std::to_string(i)), answer->body);
        } else {
            // The caller must have put these files into `data` first. A file that cannot be opened
            // reads as empty, and the step below needs at least the header's 16 bytes.
            std::ifstream in(data / PictureKey::CacheFileName(CatalogueGenerator::PicturePath(StartCategory, i)),
                             std::ios::binary);
            bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        if (StartPicture.format == PictureGenerator::Format::Pkm) {
            std::vector<std::uint8_t> blocks(bytes.begin() + 16, bytes.end());
            benchmark::DoNotOptimize(blocks.data());
        } else {
            auto image = engine::gfx::DecodeImage(bytes, engine::gfx::TextureStore::kDefaultMaxDecodePixels);
            benchmark::DoNotOptimize(image.pixels.data());
        }
    }
    return Now() - start;
}

// All three are siblings under one root. FirstScreen relies on that: it puts its logs and the
// folder for the work done alone beside them, through parent_path().
struct StartFolders {
    fs::path storage;
    fs::path data;
    fs::path install;
};

StartFolders PrepareStart(BenchInputs& inputs, int entries) {
    const auto root = inputs.Workspace().NewFolder("start-" + std::to_string(entries));
    // Every entry's picture is served too (hard links of one file), for the cold starts.
    const auto& served = inputs.Picture(StartPicture);
    const fs::path firstServed = root / "storage" / CatalogueGenerator::PicturePath(StartCategory, 0);
    // Only the first picture's folder is made, and making a link creates no folders, so all the
    // entries' paths must share it.
    fs::create_directories(firstServed.parent_path());
    BenchWorkspace::WriteFile(firstServed,
                              std::string_view(reinterpret_cast<const char*>(served.data()), served.size()));
    // Linking fails if the name already exists, which is why the root is a new folder. Entry 0 is
    // the file itself, so the links start at 1.
    for (int j = 1; j < entries; ++j)
        fs::create_hard_link(firstServed, root / "storage" / CatalogueGenerator::PicturePath(StartCategory, j));
    StartFolders folders{root / "storage", root / "data", root / "install"};
    fs::create_directories(folders.storage / "catalogue");
    fs::create_directories(folders.data);
    fs::create_directories(folders.install / "Resources");
    // The second category only fills the catalogue: no pictures are served or cached for its 40
    // entries.
    BenchWorkspace::WriteFile(folders.storage / "catalogue" / "mods.json",
                              CatalogueGenerator().Document({{StartCategory, entries}, {"Maps", 40}}));
    const auto& picture = inputs.Picture(StartPicture);
    const fs::path first = folders.data / PictureKey::CacheFileName(CatalogueGenerator::PicturePath(StartCategory, 0));
    BenchWorkspace::WriteFile(first, std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
    // The links share one file's content, so writing into any of them in place would change the
    // picture of every entry.
    for (int j = 1; j < entries; ++j)
        fs::create_hard_link(
            first, folders.data / PictureKey::CacheFileName(CatalogueGenerator::PicturePath(StartCategory, j)));
    return folders;
}

// Runs this binary as a child with the given arguments and the app's settings; its lines of
// "name value" and the moment it was spawned. False when it failed.
bool RunChild(const std::string& arguments, const tools::testing::EmulatorProcess& emulator, const fs::path& log,
              std::map<std::string, double>& values, double& spawned) {
    // The settings stand before the program as shell assignments, so they reach only the child.
    // Its stdout stays free for the values, while stderr is appended to the log, which so keeps
    // every run's output. The paths stand in single quotes and must not contain one.
    std::ostringstream command;
    command << "MODSHELF_ADS_NETWORK=none MODSHELF_APP_KEY=" << tools::testing::AppKey
            << " MODSHELF_APP_SECRET=" << tools::testing::AppSecret
            << " MODSHELF_REFRESH_TOKEN=" << tools::testing::RefreshToken << " MODSHELF_API_BASE=" << emulator.Url()
            << " MODSHELF_CONTENT_BASE=" << emulator.Url() << " '" << SelfPath() << "' " << arguments << " 2>>'"
            << log.string() << "'";
    return RunChildValues(command.str(), values, spawned);
}

void FirstScreen(benchmark::State& state, BenchInputs* inputs, int entries, bool cold) {
    const StartFolders folders = PrepareStart(*inputs, entries);
    // One emulator serves all iterations, both the app's runs and the work done alone, so its own
    // start is in neither time.
    tools::testing::EmulatorProcess emulator(folders.storage, folders.storage.parent_path() / "emulator.log");
    const fs::path log = folders.data.parent_path() / "app.log";
    std::map<std::string, double> app;
    double alone = 0, empty = 0;
    for (auto _ : state) {
        // A cold start finds no picture cached; the catalogue is downloaded at every start.
        if (cold) {
            // The whole folder goes, a catalogue kept by the last run included. Nothing else may
            // live in it, so the logs and the folder for the work alone are outside.
            fs::remove_all(folders.data);
            fs::create_directories(folders.data);
        }
        std::map<std::string, double> emptyRun;
        double emptySpawned = 0;
        // Measured again in each iteration, just before the app, so that both launches meet the
        // machine in much the same state.
        if (!RunChild("--empty-child", emulator, log, emptyRun, emptySpawned)) {
            state.SkipWithError("the empty scene's run failed");
            return;
        }
        empty = emptyRun["presented_at"] - emptySpawned;
        double spawned = 0;
        if (!RunChild("--start-child '" + folders.data.string() + "' '" + folders.install.string() + "'", emulator, log,
                      app, spawned)) {
            state.SkipWithError("the app's run failed");
            return;
        }
        // Starts at the spawn, so loading the binary and setting up the process count as well.
        const double seconds = app["pictures_at"] - spawned;
        state.SetIterationTime(seconds);
        // Put among the child's values so that it leaves as a counter, under the name the figure
        // book asks for.
        app["first_screen_s"] = seconds;
        const fs::path aloneData = folders.data.parent_path() / "alone";
        fs::create_directories(aloneData);
        // WorkAlone reads as many pictures as the app reported on screen, so just those are
        // copied. This happens before its clock starts and is not counted.
        if (!cold)
            for (int i = 0; i < static_cast<int>(app["cards_on_screen"]); ++i) {
                const std::string name = PictureKey::CacheFileName(CatalogueGenerator::PicturePath(StartCategory, i));
                fs::copy_file(folders.data / name, aloneData / name, fs::copy_options::overwrite_existing);
            }
        alone = WorkAlone(emulator.Port(), aloneData, static_cast<int>(app["cards_on_screen"]), cold);
    }
    // Each iteration overwrites these values, so the counters tell of the last one, while the
    // benchmark's own time is taken over all of them. "pictures_at" is a bare clock reading and
    // means nothing without the spawn time.
    for (const auto& [name, value] : app)
        if (name != "pictures_at") state.counters[name] = value;
    state.counters["empty_frame_s"] = empty;
    state.counters["work_alone_s"] = alone;
    // A sum, because the limit does the two one after the other. An empty frame at 0.20 s and 0.05
    // s of work give 0.25 s.
    state.counters["limit_s"] = empty + alone;
}

}  // namespace

int RunEmptyChild() {
    // The least a launch costs: the runtime (window system, GL, fonts) and one empty frame.
    engine::RuntimeOptions options;
    options.headless = true;
    // Makes Run end by itself after one frame, so no callback is needed to stop it.
    options.frames = 1;
    engine::Runtime runtime(options);
    runtime.AddScene(0, "Empty", [](engine::Scene&) {});
    runtime.LoadStartScene();
    runtime.Run();
    // Without std::fixed a stream prints six significant digits, and 123456.789 would come out as
    // 123457, too coarse to subtract a spawn time from.
    std::cout << "presented_at " << std::fixed << Now() << "\n";
    return 0;
}

int RunStartChild(const fs::path& data, const fs::path& install) {
    // Drawn as a person would see it, headless on the software renderer where GL exists.
    engine::RuntimeOptions options;
    options.headless = true;
    options.dataDir = data.string();
    options.installDir = install.string();
    // Optional: without the variable the option keeps its default and no file is asked for.
    if (const char* stats = std::getenv("MODSHELF_BENCH_FRAME_STATS")) options.frameStatsFile = stats;
    engine::Runtime runtime(options);
    SystemLanguage::Install(runtime.GetEngine(), runtime.Language());
    RegisterAppScenes(runtime);
    runtime.LoadStartScene();
    engine::Engine& engine = runtime.GetEngine();
    long frames = 0;
    int onScreen = 0;
    // Keeps a start whose pictures never come from running for ever; the parent waits for this
    // process to end.
    const double deadline = Now() + 60;
    // The callback returns true to go on and false to stop. It stops at the deadline, or when the
    // cards show their pictures and the frame was really drawn.
    const int exit = runtime.Run([&] {
        ++frames;
        if (Now() > deadline) return false;
        const std::optional<int> shown = CardsShowingPictures(engine);
        // No value means that the cards are not all ready yet, so the count is kept only from a
        // frame in which they are.
        if (shown) onScreen = *shown;
        // Shown only once a frame with them all is drawn.
        return !shown || !engine.Counters().drawn;
    });
    // The parent looks these names up, and takes from "cards_on_screen" how many pictures the work
    // alone must handle, so the two sides have to change together.
    std::cout << "pictures_at " << std::fixed << Now() << "\n"
              << "frames " << frames << "\n"
              << "cards_on_screen " << onScreen << "\n";
    // Running out of time is a failure even when the runtime ended well; otherwise the parent
    // would take the deadline for a measurement.
    return exit == 0 && Now() <= deadline ? 0 : 1;
}

void RegisterStartBenchmarks(BenchContext& context) {
    for (bool cold : {true, false}) {
        const std::string name =
            std::string("first_screen_") + (cold ? "cold/" : "warm/") + std::to_string(context.scale.startEntries);
        // The count is fixed because every iteration launches two processes and does the work
        // alone besides. The time is the one set by hand, since the loop's own would include all
        // of that.
        benchmark::RegisterBenchmark(name.c_str(), FirstScreen, &context.inputs, context.scale.startEntries, cold)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        // The part after the colon names a counter that FirstScreen sets, and the part before it
        // the benchmark registered above. Renaming either means changing it here too.
        context.book.Define({cold ? "first_screen_vs_limit" : "first_screen_vs_limit_warm", name + ":first_screen_s",
                             name + ":limit_s", "s", 1.3});
    }
}
