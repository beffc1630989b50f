/*
 * Copies results into the book as they are reported, then passes the same runs on to the console
 * table.
 */
#include "bench/FigureReporter.h"

#include "bench/FigureBook.h"

FigureReporter::FigureReporter(FigureBook& book) : benchmark::ConsoleReporter(OO_Tabular), _book(book) {}

void FigureReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
        if (run.error_occurred || run.iterations == 0) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Means, deviations and other aggregates would overwrite the measurement, as they share
        // its key.
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        const std::string& name = run.run_name.function_name;
        // Dividing by the unit's multiplier gives seconds: 250 ms / 1000 = 0.25.
        _book.Record(name, run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        for (const auto& [counterName, counter] : run.counters) _book.Record(name + ":" + counterName, counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
}
