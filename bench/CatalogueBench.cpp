// Reading the local catalogue file into Content, against the fastest parse of the same bytes
// this machine has (a simdjson DOM parse from memory, parser reused), and against scale.
#include "bench/BenchScale.h"
#include "bench/BenchInputs.h"
#include "bench/Benchmarks.h"
#include "bench/FigureBook.h"

#include "app/catalogue/JsonImgStruct.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Timed from the call to the Content in hand; freeing the previous one is left out, since it is
// not part of reading and the app frees it at another moment than it reads the next.
void ReadCatalogue(benchmark::State& state, BenchInputs* inputs, int entries) {
    const auto& path = inputs->Catalogue(entries);
    std::optional<JsonImgStruct::Content> previous;
    for (auto _ : state) {
        previous.reset();
        const auto start = std::chrono::steady_clock::now();
        auto content = JsonImgStruct::Content::ReadFile(path);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(content);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        previous.emplace(std::move(content));
    }
    state.counters["entries"] = entries;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void ParseDom(benchmark::State& state, BenchInputs* inputs, int entries) {
    const auto& path = inputs->Catalogue(entries);
    auto bytes = simdjson::padded_string::load(path.string());
    if (bytes.error()) {
        state.SkipWithError("cannot load the catalogue");
        return;
    }
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes.value()).get(root)) {
            state.SkipWithError("simdjson refused the catalogue");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.value().size()));
}

// The records of the same catalogue built from texts already in memory: what Content's own
// type costs (the texts copied into one buffer, four views and a keep-alive an entry) before
// any reading or parsing.
void BuildRecords(benchmark::State& state, BenchInputs* inputs, int entries) {
    const auto parsed = JsonImgStruct::Content::ReadFile(inputs->Catalogue(entries));
    struct Texts {
        std::string_view description, name, imgPath, filePath;
    };
    std::vector<std::pair<std::string_view, std::vector<Texts>>> views;
    for (const auto& category : *parsed.AllData) {
        auto& texts = views.emplace_back(category.Name, std::vector<Texts>()).second;
        for (const auto& entry : category.Entries)
            texts.push_back({*entry.Description, *entry.Name, *entry.ImgPath, *entry.FilePath});
    }
    std::optional<JsonImgStruct::Content> previous;
    for (auto _ : state) {
        previous.reset();
        const auto start = std::chrono::steady_clock::now();
        JsonImgStruct::Content content;
        content.AllData.emplace();
        auto buffer = std::make_shared_for_overwrite<char[]>(std::filesystem::file_size(inputs->Catalogue(entries)));
        std::size_t used = 0;
        auto keep = [&](std::string_view text) {
            std::memcpy(buffer.get() + used, text.data(), text.size());
            used += text.size();
            return JsonImgStruct::Text(std::string_view(buffer.get() + used - text.size(), text.size()));
        };
        for (const auto& [name, texts] : views) {
            std::vector<JsonImgStruct::MainData> records;
            for (const auto& text : texts)
                records.push_back(
                    {keep(text.description), keep(text.name), keep(text.imgPath), keep(text.filePath), buffer});
            content.AllData->Add(std::string(name), std::move(records));
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(content);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        previous.emplace(std::move(content));
    }
}

}  // namespace

void RegisterCatalogueBenchmarks(BenchContext& context) {
    const int small = context.scale.catalogueSmall;
    const int large = context.scale.catalogueLarge;

    const std::string readSmall = "catalogue_read/" + std::to_string(small);
    const std::string readLarge = "catalogue_read/" + std::to_string(large);
    const std::string domSmall = "catalogue_simdjson_dom/" + std::to_string(small);

    benchmark::RegisterBenchmark(readSmall.c_str(), ReadCatalogue, &context.inputs, small)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(domSmall.c_str(), ParseDom, &context.inputs, small)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("catalogue_records_alone/" + std::to_string(small)).c_str(), BuildRecords,
                                 &context.inputs, small)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(readLarge.c_str(), ReadCatalogue, &context.inputs, large)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    context.book.Define({"catalogue_read_vs_simdjson", readSmall, domSmall, "s", 2.0});
    context.book.Define({"catalogue_100k_vs_10k", readLarge, readSmall, "s", 11.0});
}
