/*
 * Collects measurements by key and turns them into printed figures. Define and Record may come in
 * either order, because a figure holds only key names that Print looks up at the end.
 */
#include "bench/FigureBook.h"

#include <cstdio>
#include <utility>

void FigureBook::Define(Figure figure) { _figures.push_back(std::move(figure)); }

// Recording a key again replaces its earlier value.
void FigureBook::Record(const std::string& key, double value) { _values[key] = value; }

const double* FigureBook::Find(const std::string& key) const {
    auto found = _values.find(key);
    return found == _values.end() ? nullptr : &found->second;
}

namespace {

std::string FormatValue(double value, const std::string& unit) {
    char text[64];
    // Only "MiB" rescales the value: 1572864 bytes print as "1.5 MiB".
    if (unit == "MiB")
        std::snprintf(text, sizeof text, "%.1f MiB", value / (1024.0 * 1024.0));
    else if (unit == "s")
        std::snprintf(text, sizeof text, "%.6g s", value);
    else
        std::snprintf(text, sizeof text, "%.6g %s", value, unit.c_str());
    return text;
}

}  // namespace

void FigureBook::Print(std::ostream& out) const {
    for (const auto& figure : _figures) {
        const double* a = Find(figure.numerator);
        char goal[48];
        std::snprintf(goal, sizeof goal, "  goal <= %.3g", figure.goal);
        if (figure.denominator.empty()) {
            out << "FIGURE " << figure.name << " " << (a ? FormatValue(*a, figure.unit) : "n/a (missing)") << goal
                << "\n";
            continue;
        }
        const double* b = Find(figure.denominator);
        // A zero or negative denominator also prints n/a, which keeps the division below valid; a
        // zero numerator is fine and gives 0.000.
        if (a == nullptr || b == nullptr || *b <= 0) {
            out << "FIGURE " << figure.name << " n/a (" << (a ? FormatValue(*a, figure.unit) : "missing") << " / "
                << (b ? FormatValue(*b, figure.unit) : "missing") << ")" << goal << "\n";
            continue;
        }
        char ratio[32];
        // With 0.03 over 0.02 the ratio prints as 1.500; the goal is only shown beside it, not
        // compared.
        std::snprintf(ratio, sizeof ratio, "%.3f", *a / *b);
        out << "FIGURE " << figure.name << " " << ratio << " (" << FormatValue(*a, figure.unit) << " / "
            << FormatValue(*b, figure.unit) << ")" << goal << "\n";
    }
}
