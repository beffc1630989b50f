#pragma once

#include <string>

// The sizes the benchmarks run at. The full scale is what the figures in docs/PERFORMANCE.md are
// measured at; the quick scale only proves that every benchmark runs and every figure prints.
struct BenchScale {
    bool quick = false;

    int catalogueSmall = 10'000;
    int catalogueLarge = 100'000;
    int listingSmall = 1'000;
    int listingLarge = 10'000;
    int scrollSmall = 1'000;
    int scrollLarge = 10'000;
    int memorySmall = 200;
    int memoryLarge = 2'000;
    int startEntries = 10'000;
    // The scroll paced on the real clock: its listing and how many frames it scrolls.
    int pacedEntries = 100'000;
    int pacedFrames = 1'200;
    // A start on a phone's link from a static host: the extra tab beside the open one, small
    // and large, and the size measured against the link's limit; then the memory of such a
    // start (on loopback), small and large.
    int phoneSmall = 200;
    int phoneLarge = 100'000;
    int phoneLimit = 10'000;
    int phoneMemorySmall = 2'000;
    int phoneMemoryLarge = 100'000;
    // Google Benchmark's --benchmark_min_time, in seconds.
    double minTime = 0.5;

    static BenchScale Full();
    static BenchScale Quick();

    // "10k" for 10000, "1k" for 1000, "200" for 200: the figure names use this form.
    static std::string Short(int count);
};
