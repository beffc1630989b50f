// modshelf-bench [--quick] [Google Benchmark flags]
// Runs the benchmarks, then prints one FIGURE line per ratio. --quick runs every benchmark at a
// tiny size, only to show that each runs and each figure prints.
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/BenchWorkspace.h"
#include "bench/Benchmarks.h"
#include "bench/FigureBook.h"
#include "bench/FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

// Acts either as one child run or as the whole benchmark run, depending on the arguments. A child
// mode returns its own exit status at once. Otherwise the arguments are filtered for Google
// Benchmark, each Register function adds its benchmarks and figures through the shared context,
// and the reporter is given the book whose figures are printed after the last benchmark. Exit
// status 2 means an unrecognized argument and 1 an exception, whose message goes to stderr.
int main(int argc, char** argv) {
    try {
        // A child mode matches only with its exact argument count, and is tested before Google
        // Benchmark starts, since a parent may read the child's stdout as name and value pairs.
        if (argc == 3 && std::strcmp(argv[1], "--fleet-child") == 0) return RunFleetChild(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0)
            return RunMemoryChild(std::stoi(argv[2]), argv[3]);
        if (argc == 5 && std::strcmp(argv[1], "--gl-child") == 0)
            return RunGlChild(std::stoi(argv[2]), std::stof(argv[3]), argv[4]);
        if (argc == 6 && std::strcmp(argv[1], "--paced-child") == 0)
            return RunPacedChild(std::stoi(argv[2]), std::stof(argv[3]), std::stoi(argv[4]), argv[5]);
        if (argc == 2 && std::strcmp(argv[1], "--empty-child") == 0) return RunEmptyChild();
        if (argc == 2 && std::strcmp(argv[1], "--gl-composite-child") == 0) return RunGlCompositeChild();
        if (argc == 4 && std::strcmp(argv[1], "--start-child") == 0) return RunStartChild(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "--static-host-memory-child") == 0)
            return RunStaticHostMemoryChild(argv[2], argv[3]);
        bool quick = false;
        bool minTimeGiven = false;
        std::vector<char*> args = {argv[0]};
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--quick") == 0) {
                quick = true;
                continue;
            }
            // Comparing the first 20 characters, the flag's length without its value, matches it
            // whatever value follows.
            if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0) minTimeGiven = true;
            args.push_back(argv[i]);
        }
        const BenchScale scale = quick ? BenchScale::Quick() : BenchScale::Full();
        // args stores a pointer into this string's buffer, so it has to be a named variable that
        // outlives Initialize.
        std::string minTime = "--benchmark_min_time=" + std::to_string(scale.minTime);
        if (!minTimeGiven) args.push_back(minTime.data());

        int count = static_cast<int>(args.size());
        // Initialize removes the flags it knows and lowers count, so whatever is left after the
        // program name is unrecognized.
        benchmark::Initialize(&count, args.data());
        if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

        // The context holds references to these objects, so they must outlive the benchmark run.
        // inputs also refers to workspace and is therefore declared after it, to be destroyed
        // first.
        BenchWorkspace workspace;
        FigureBook book;
        BenchInputs inputs(workspace);
        BenchContext context{scale, inputs, book};
        RegisterCatalogueBenchmarks(context);
        RegisterPictureBenchmarks(context);
        RegisterHomeBenchmarks(context);
        RegisterSearchBenchmarks(context);
        RegisterTextBenchmarks(context);
        RegisterMemoryBenchmarks(context);
        RegisterStartBenchmarks(context);
        RegisterGlBenchmarks(context);
        RegisterDiskBenchmarks(context);
        RegisterStaticHostBenchmarks(context);
        RegisterPhoneBenchmarks(context);

        FigureReporter reporter(book);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();

        std::cout << "\n";
        book.Print(std::cout);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "modshelf-bench: " << error.what() << "\n";
        return 1;
    }
}
