#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/Tree.h"

namespace tools::publish {

// One thing wrong with a catalogue, where it is: the category (empty for the document as a
// whole) and the entry's position in it, counted from 0.
struct Problem {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string category;
    std::optional<std::size_t> position;
    std::string message;

    // `error: category "Maps", entry 3: the picture "pictures/castle.png" is missing`
    std::string Line() const;
};

struct SourceEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> picturePath;
    std::optional<std::string> filePath;
};

struct SourceCategory {
    std::string name;
    std::vector<SourceEntry> entries;
};

// A catalogue document of the storage account's form, read and checked against the files
// beside it. Everything the app would show wrongly or not at all is an error (nothing is
// published then); what it shows as the author may not mean is a warning.
struct SourceCatalogue {
    std::vector<SourceCategory> categories;
    std::vector<Problem> problems;

    bool HasErrors() const;

    // `cataloguePath` is the document's path in `source`; the entries' paths are relative to
    // the same root. Each picture and mod file is read once to see that it is there (and that
    // a picture is a PNG, JPEG or PKM file).
    static SourceCatalogue Read(Tree& source, const std::string& cataloguePath);
};

// The id of an entry that names none: from its name and mod file path, which stay when its
// description, picture or place change.
std::string DerivedId(const std::optional<std::string>& name, const std::optional<std::string>& filePath);

}  // namespace tools::publish
