#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue_format/Compression.h"
#include "app/catalogue_format/Digest.h"

// A shard: one category of the catalogue, uncompressed a catalogue document of that category
// alone, so that any reader of the catalogue reads it: {"elkoh6f": {"Maps": [entry, …]}}.
// An entry has the catalogue's members, its picture and mod file as object paths
// ("objects/ab/ab…", the mod file's followed by "/" and its name, ParseObjectPath), and three
// members of its own: "id" (stable across publications, so that favourites and pictures follow
// a mod wherever it moves) and the two objects' sizes.
namespace catalogue_format {

struct ShardEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<ObjectRef> picture;
    std::optional<ObjectRef> file;
    std::string fileName;

    bool operator==(const ShardEntry&) const = default;
};

struct Shard {
    std::string category;
    std::vector<ShardEntry> entries;

    std::string Serialize() const;
    // Throws FormatError naming the entry at fault.
    static Shard Parse(std::string_view text);

    bool operator==(const Shard&) const = default;
};

// The size the shard `text` gives the picture or mod file `object`; none when no entry names it.
// The object is looked for where Serialize writes it, its size member right after its path, so
// that a large shard is not parsed to find one entry; a text of another form is parsed whole.
// Throws FormatError when it is parsed and does not read.
std::optional<std::uint64_t> SizeInShard(std::string_view text, const Digest& object);

// The digest an object path ("objects/ab/ab…") names; none for any other text.
std::optional<Digest> DigestOfObjectPath(std::string_view path);

// A catalogue path of a published object: its object path, and for a mod file its name after
// it ("objects/ab/ab…/castle.zip"), so that the downloaded copy keeps the name the mod had.
struct ObjectPathName {
    Digest digest;
    std::string_view objectPath;  // what to fetch
    std::string_view fileName;    // empty for a picture
};
std::optional<ObjectPathName> ParseObjectPath(std::string_view path);

}  // namespace catalogue_format
