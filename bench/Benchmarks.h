#pragma once

#include <filesystem>

class BenchInputs;
class FigureBook;
struct BenchScale;

// Each registers its benchmarks with Google Benchmark and defines the figures they feed.
struct BenchContext {
    const BenchScale& scale;
    BenchInputs& inputs;
    FigureBook& book;
};

void RegisterCatalogueBenchmarks(BenchContext& context);
void RegisterHomeBenchmarks(BenchContext& context);
void RegisterPictureBenchmarks(BenchContext& context);
void RegisterMemoryBenchmarks(BenchContext& context);
void RegisterSearchBenchmarks(BenchContext& context);
void RegisterTextBenchmarks(BenchContext& context);

// The child process of one memory run: prints "name value" lines.
int RunMemoryChild(int entries, const std::filesystem::path& folder);
void RegisterStartBenchmarks(BenchContext& context);
void RegisterGlBenchmarks(BenchContext& context);
void RegisterDiskBenchmarks(BenchContext& context);
void RegisterStaticHostBenchmarks(BenchContext& context);
// One start's catalogue step over the data folder `data`, for the fleet simulation
// (scripts/fleet.sh): exit status 0 when a catalogue is shown.
int RunFleetChild(const std::filesystem::path& data);

// The child process of one scroll with GL on: prints "name value" lines.
int RunGlChild(int entries, float step, const std::filesystem::path& folder);
// The child process of the composite frames: one textured quad over the whole frame, drawn and
// presented again and again; prints "name value" lines.
int RunGlCompositeChild();
// The same scroll paced on the real clock as the app runs, for `frames` frames: prints the
// main thread's CPU time per frame and the intervals between frames as "name value" lines.
int RunPacedChild(int entries, float step, int frames, const std::filesystem::path& folder);

// The child process of one start: runs the app until the cards on screen show their pictures.
int RunStartChild(const std::filesystem::path& data, const std::filesystem::path& install);
// The child run of the limit: launch to the first presented frame of an empty scene.
int RunEmptyChild();

// The phone's link and the static host's starts on it.
void RegisterPhoneBenchmarks(BenchContext& context);
// The child process of one static-host start: runs the app until the cards on screen show
// their pictures and every shard of the catalogue is stored; prints its peak resident memory.
int RunStaticHostMemoryChild(const std::filesystem::path& data, const std::filesystem::path& install);
