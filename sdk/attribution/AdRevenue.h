#pragma once

#include <string>

namespace attribution {

// One impression's ad revenue, as it is sent to the collector. The id is given when the record
// is tracked; the collector counts each id once.
struct AdRevenue {
    std::string source;
    double revenue = 0;
    std::string currency;
    std::string id;

    AdRevenue() = default;
    explicit AdRevenue(std::string source) : source(std::move(source)) {}
    void SetRevenue(double amount, std::string currencyCode) {
        revenue = amount;
        currency = std::move(currencyCode);
    }

    // {"id", "source", "revenue", "currency"}; throws std::invalid_argument for a body that is
    // not such a record.
    std::string ToJson() const;
    static AdRevenue FromJson(const std::string& text);
};

}  // namespace attribution
