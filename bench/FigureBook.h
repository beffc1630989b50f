#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

// The measurements of one run and the figures divided from them. A measurement is keyed by
// its benchmark's name (seconds per iteration) or by "name:counter" (a counter the benchmark
// set). A figure is the ratio of two measurements of the same run.
class FigureBook {
public:
    struct Figure {
        std::string name;
        std::string numerator;
        std::string denominator;
        // With no denominator the figure is the numerator itself (a count, such as long frames).
        // How the two values print: "s" (seconds), "MiB" (values in bytes) or a counted unit.
        std::string unit = "s";
        // The goal the ratio must stay at or below; printed beside it.
        double goal = 0;
    };

    void Define(Figure figure);
    void Record(const std::string& key, double value);
    const double* Find(const std::string& key) const;

    // One line per figure, in the order defined:
    //   FIGURE <name> <ratio> (<a> s / <b> s)
    // A figure whose measurements are missing (its benchmarks were filtered out or failed)
    // prints "n/a" in place of the ratio, so that every name always appears.
    void Print(std::ostream& out) const;

private:
    std::vector<Figure> _figures;
    std::map<std::string, double> _values;
};
