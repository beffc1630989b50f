#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One favourite: names a catalogue entry by (category name, position in that category) and
// keeps the rating and new-entry flag its card showed when it was liked. A record made since
// favourites follow their mods also keeps the entry's file path: it then names the entry with
// that path, wherever it stands now (in its category or, moved or renamed, in another), and
// its Category and Index only say where the entry stood when it was liked. Never changed after it was made.
struct LikeData {
    std::int32_t Index = 0;               // "IndexQuill741"
    std::optional<std::string> Category;  // "CategoryQuill741"; absent when the stored value holds null
    std::int32_t Rating = 0;              // "RatingQuill741"
    bool IsNew = false;                   // "IsNewQuill741"
    std::optional<std::string> FilePath;  // "FilePathQuill741"; absent in records made before it existed

    LikeData(std::int32_t index, std::optional<std::string> category, std::int32_t rating, bool isNew,
             std::optional<std::string> filePath = std::nullopt)
        : Index(index), Category(std::move(category)), Rating(rating), IsNew(isNew), FilePath(std::move(filePath)) {}

    // The category, one space and the index in decimal, as in "Cars 5".
    std::string ToString() const { return Category.value_or("") + " " + std::to_string(Index); }

    // Two records name the same entry when both have a file path and the paths are equal (the
    // mod, wherever its category puts it), else when their categories are equal (exact
    // comparison) and so are their indexes; rating and flag play no part.
    bool NamesSameEntry(const LikeData& other) const {
        if (FilePath && other.FilePath) return *FilePath == *other.FilePath;
        return Category == other.Category && Index == other.Index;
    }

    bool operator==(const LikeData&) const = default;
};
