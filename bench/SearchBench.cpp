// Search: one query over the folded texts of a whole catalogue, as a key press runs it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/home/SearchIndex.h"
#include "bench/BenchInputs.h"
#include "bench/BenchScale.h"
#include "bench/Benchmarks.h"
#include "bench/FigureBook.h"

namespace {

// Two words, one of them accented in the catalogue and typed without: every entry is scanned
// for the first, a few for the second.
constexpr const char* Query = "CAFE golden";

void Find(benchmark::State& state, BenchInputs* inputs, int entries) {
    SearchIndex index(JsonImgStruct::Content::ReadFile(inputs->Catalogue(entries)));
    std::vector<SearchIndex::EntryRef> found;
    found.reserve(index.EntryCount());
    for (auto _ : state) {
        index.Find(Query, found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["found"] = static_cast<double>(found.size());
    state.counters["index_bytes"] = static_cast<double>(index.IndexBytes());
}

void Build(benchmark::State& state, BenchInputs* inputs, int entries) {
    JsonImgStruct::Content content = JsonImgStruct::Content::ReadFile(inputs->Catalogue(entries));
    for (auto _ : state) {
        SearchIndex index(content);
        benchmark::DoNotOptimize(index.IndexBytes());
    }
}

}  // namespace

void RegisterSearchBenchmarks(BenchContext& context) {
    const int small = context.scale.listingSmall;
    const int large = context.scale.listingLarge;
    const std::string findSmall = "search_find/" + std::to_string(small);
    const std::string findLarge = "search_find/" + std::to_string(large);
    benchmark::RegisterBenchmark(findSmall.c_str(), Find, &context.inputs, small)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(findLarge.c_str(), Find, &context.inputs, large)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("search_index_build/" + std::to_string(large)).c_str(), Build, &context.inputs, large)
        ->Unit(benchmark::kMillisecond);
    context.book.Define({"search_10k_vs_1k", findLarge, findSmall, "s", 11.0});
}
