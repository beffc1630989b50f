#pragma once

#include <optional>
#include <string>
#include <vector>

// The guides document shipped with the app.
class GuidesModel {
public:
    // "texts_list": element 0 is the title, the rest are paragraphs in display order. An empty
    // string stands for the downloads folder path; a null element is read as an empty string.
    // Absent when the document has no "texts_list" or holds null there.
    std::optional<std::vector<std::string>> Guides;

    // Throws std::runtime_error with the reason: invalid JSON, a top level that is not an object,
    // "texts_list" not an array, or an element that is neither a string nor null. Other members
    // are ignored.
    static GuidesModel DeserializeObject(const std::string& json);

    bool operator==(const GuidesModel&) const = default;
};
