#pragma once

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
