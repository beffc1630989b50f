#pragma once

#include "tests/tools/publish/MemoryTree.h"

#include <string>

namespace tools::publish::testing {

inline const std::string PngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "a picture";
inline const std::string JpegBytes = std::string("\xff\xd8\xff\xe0", 4) + "a photo";

// A storage folder with a few pictures and mod files, and `catalogue` as catalogue/mods.json.
inline MemoryTree SourceWith(const std::string& catalogue) {
    MemoryTree source;
    source.Put("catalogue/mods.json", catalogue);
    source.Put("p/a.png", PngBytes);
    source.Put("p/b.jpg", JpegBytes);
    source.Put("p/c.pkm", "PKM 20 etc data");
    source.Put("p/text.png", "not a picture");
    source.Put("m/a.zip", "PK a mod");
    source.Put("m/b.zip", "PK another mod");
    return source;
}

// An entry of the catalogue document, with the members given (name, description, picture, file).
inline std::string Entry(const std::string& name, const std::string& picture = "p/a.png",
                         const std::string& file = "m/a.zip", const std::string& extra = "") {
    return "{\"-dl\":\"" + name + "\",\"t3o_\":\"About " + name + "\",\"w9a4g\":\"" + picture + "\",\"4mt5\":\"" +
           file + "\"" + extra + "}";
}

}  // namespace tools::publish::testing
