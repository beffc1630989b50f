/*
 * Writes an ad revenue record as one line of JSON and reads it back. Reading checks the presence
 * and type of the four fields before it takes a value, so a caller has one exception type to
 * handle for a bad body.
 */
#include "sdk/attribution/AdRevenue.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace attribution {

std::string AdRevenue::ToJson() const {
    nlohmann::ordered_json body = {{"id", id}, {"source", source}, {"revenue", revenue}, {"currency", currency}};
    // Replaced rather than refused: a currency code the network sent in another encoding still
    // reaches the collector.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AdRevenue AdRevenue::FromJson(const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the check below. A whole number passes is_number too: 2 is read as 2.0.
    auto body = nlohmann::json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string() || !body.contains("source") ||
        !body["source"].is_string() || !body.contains("revenue") || !body["revenue"].is_number() ||
        !body.contains("currency") || !body["currency"].is_string())
        throw std::invalid_argument("not an ad revenue record");
    AdRevenue record(body["source"].get<std::string>());
    record.SetRevenue(body["revenue"].get<double>(), body["currency"].get<std::string>());
    record.id = body["id"].get<std::string>();
    return record;
}

}  // namespace attribution
