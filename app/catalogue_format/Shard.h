#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue_format/Compression.h"
#include "app/catalogue_format/Digest.h"

// A shard: one category of the catalogue, uncompressed a catalogue document of that category
// alone, so that any reader of the catalogue reads it: {"elkoh6f": {"Maps": [entry, …]}}.
// An entry has the catalogue's members, its picture and mod file as object paths
// ("objects/ab/ab…"), and four members of its own: "id" (stable across publications, so that
// favourites and pictures follow a mod wherever it moves), the two objects' sizes, and the mod
// file's name (the downloaded copy's name).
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

// The digest an object path ("objects/ab/ab…") names; none for any other text.
std::optional<Digest> DigestOfObjectPath(std::string_view path);

}  // namespace catalogue_format
