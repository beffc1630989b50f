#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the storage service says of a file it sends (its "Dropbox-API-Result" header), as it is
// kept beside the downloaded file. A mod of a static host gets a record of the same form, made
// by the app once the file checked out: its size and its catalogue path.
struct DownloadRecord {
    // "size": absent when the record is not a JSON object with a non-negative integer there.
    std::optional<std::uint64_t> size;
    // "path_display": the storage path the file came from; absent when not a string.
    std::optional<std::string> pathDisplay;

    // Never throws: a text that is not such a record reads as one that tells nothing.
    static DownloadRecord Parse(std::string_view text);
};
