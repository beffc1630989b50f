#pragma once

#include <benchmark/benchmark.h>

class FigureBook;

// The console reporter, which also hands every run's time per iteration and counters to a
// FigureBook. With repetitions, the median stands for the benchmark.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    explicit FigureReporter(FigureBook& book);

    void ReportRuns(const std::vector<Run>& runs) override;

private:
    FigureBook& _book;
};
