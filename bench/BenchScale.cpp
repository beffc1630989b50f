/*
 * Supplies the two sets of benchmark sizes and the short form of a size used in names.
 */
#include "bench/BenchScale.h"

BenchScale BenchScale::Full() { return BenchScale{}; }

BenchScale BenchScale::Quick() {
    // Starts from the full-scale defaults, so a field not assigned below would keep its full size
    // in a quick run.
    BenchScale scale;
    scale.quick = true;
    scale.catalogueSmall = 100;
    scale.catalogueLarge = 1'000;
    scale.listingSmall = 20;
    scale.listingLarge = 200;
    scale.scrollSmall = 20;
    scale.scrollLarge = 200;
    scale.memorySmall = 20;
    scale.memoryLarge = 200;
    scale.startEntries = 100;
    scale.pacedEntries = 200;
    scale.pacedFrames = 60;
    scale.phoneSmall = 20;
    scale.phoneLarge = 1'000;
    scale.phoneLimit = 100;
    scale.phoneMemorySmall = 200;
    scale.phoneMemoryLarge = 1'000;
    scale.minTime = 0.01;
    return scale;
}

std::string BenchScale::Short(int count) {
    // 10000 gives "10k", while 1500 is no whole thousand and stays "1500".
    if (count >= 1000 && count % 1000 == 0) return std::to_string(count / 1000) + "k";
    return std::to_string(count);
}
