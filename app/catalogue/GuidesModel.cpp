/*
 * Parses the guides JSON into a list of strings and rejects a document of the wrong shape.
 * DeserializeObject checks from the outside in: the syntax, the top level, then "texts_list" and
 * its elements. Each failed check goes through Fail, which throws a runtime_error under a common
 * prefix.
 */
#include "app/catalogue/GuidesModel.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw std::runtime_error("guides document: " + reason); }

// nlohmann's messages start with "[json.exception.<kind>.<id>] ", which says nothing to a reader.
std::string WithoutExceptionTag(const char* message) {
    std::string text(message);
    if (text.starts_with("[json.exception.")) {
        // The 2 covers the bracket and the space; a message without "] " stays whole.
        if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

std::string Describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        // Covers the signed, unsigned and floating-point types.
        default:
            return "a number";
    }
}

}  // namespace

GuidesModel GuidesModel::DeserializeObject(const std::string& json) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& error) {
        // Mostly parse_error, but a number beyond the double range is an out_of_range.
        Fail("invalid JSON: " + WithoutExceptionTag(error.what()));
    }
    if (!document.is_object()) Fail("the top-level value is " + Describe(document) + ", not an object");

    GuidesModel model;
    auto texts = document.find("texts_list");
    // Here Guides stays without a value, whereas an empty array gives it an empty vector.
    if (texts == document.end() || texts->is_null()) return model;
    if (!texts->is_array()) Fail("\"texts_list\" is " + Describe(*texts) + ", not an array");

    auto& guides = model.Guides.emplace();
    guides.reserve(texts->size());
    // Each accepted element adds exactly one string, null included, so guides.size() in the error
    // text is the index of the offending element.
    for (const auto& element : *texts) {
        if (element.is_string())
            guides.push_back(element.get<std::string>());
        else if (element.is_null())
            guides.emplace_back();
        else
            Fail("\"texts_list\" element " + std::to_string(guides.size()) + " is " + Describe(element) +
                 ", not a string or null");
    }
    return model;
}
