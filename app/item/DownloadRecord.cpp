/*
 * Turns JSON text into a record, checking each field separately so that one unusable value leaves
 * the other readable.
 */
#include "app/item/DownloadRecord.h"

#include <nlohmann/json.hpp>

DownloadRecord DownloadRecord::Parse(std::string_view text) {
    DownloadRecord record;
    // With exceptions off, malformed text gives a discarded value, which is_object rejects.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return record;
    auto size = parsed.find("size");
    if (size != parsed.end() && size->is_number_unsigned()) record.size = size->get<std::uint64_t>();
    auto path = parsed.find("path_display");
    if (path != parsed.end() && path->is_string()) record.pathDisplay = path->get<std::string>();
    return record;
}
