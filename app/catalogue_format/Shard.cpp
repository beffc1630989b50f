/*
 * Turns one catalogue category between its struct form and compact JSON, and finds a single
 * object's size in that JSON. Parse passes each picture and file path through ParseObjectPath,
 * which relies on DigestOfObjectPath for the strict form, and any fault ends the whole parse with
 * a FormatError. SizeInShard first scans the raw text for the exact layout Serialize produces and
 * falls back to Parse, so the member order and spacing in Serialize matter to it.
 */
#include "app/catalogue_format/Shard.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace catalogue_format {

namespace {

using Json = nlohmann::ordered_json;

// The catalogue document's keys, and the shard's own.
constexpr const char* CategoriesKey = "elkoh6f";
// Renaming one of the four members from here to the file's raises no error on shards already
// written: Parse takes the missing member as absent and the entry loses it.
constexpr const char* NameKey = "-dl";
constexpr const char* DescriptionKey = "t3o_";
constexpr const char* PictureKey = "w9a4g";
constexpr const char* FileKey = "4mt5";
constexpr const char* IdKey = "id";
constexpr const char* PictureSizeKey = "w9a4g_size";
constexpr const char* FileSizeKey = "4mt5_size";

// An absent member gives none, but one that is present and null throws like any other value that
// is not a string.
std::optional<std::string> OptionalText(const Json& entry, const char* key, const std::string& where) {
    auto found = entry.find(key);
    if (found == entry.end()) return std::nullopt;
    if (!found->is_string()) throw FormatError("shard: " + where + "'s \"" + key + "\" is not a string");
    return found->get<std::string>();
}

std::optional<ObjectRef> OptionalObject(const Json& entry, const char* pathKey, const char* sizeKey,
                                        const std::string& where, std::string* fileName = nullptr) {
    std::optional<std::string> path = OptionalText(entry, pathKey, where);
    if (!path) return std::nullopt;
    std::optional<ObjectPathName> object = ParseObjectPath(*path);
    auto size = entry.find(sizeKey);
    // A null fileName means a picture, whose path must end at the digest; otherwise a name must
    // follow it. The size must be a non-negative integer, so -1 and 12.0 are both refused.
    if (!object || size == entry.end() || !size->is_number_unsigned() || object->fileName.empty() != !fileName)
        throw FormatError("shard: " + where + "'s \"" + pathKey + "\" is not an object path with its size");
    if (fileName) *fileName = std::string(object->fileName);
    return ObjectRef{object->digest, size->get<std::uint64_t>()};
}

}  // namespace

std::optional<Digest> DigestOfObjectPath(std::string_view path) {
    constexpr std::string_view prefix = "objects/";
    if (!path.starts_with(prefix) || path.size() != prefix.size() + 3 + 64) return std::nullopt;
    std::optional<Digest> digest = Digest::FromHex(path.substr(prefix.size() + 3));
    // Rebuilding the path catches what the hex alone cannot, such as "objects/cd/ab…", where the
    // folder disagrees with the digest.
    if (!digest || ObjectPath(*digest) != path) return std::nullopt;
    return digest;
}

// Both views in the result point into `path`, so the caller's text must outlive them.
std::optional<ObjectPathName> ParseObjectPath(std::string_view path) {
    constexpr std::size_t size = std::string_view("objects/").size() + 3 + 64;
    std::optional<Digest> digest = DigestOfObjectPath(path.substr(0, size));
    if (!digest) return std::nullopt;
    ObjectPathName name{*digest, path.substr(0, size), {}};
    if (path.size() == size) return name;
    // The text is longer than `size` here, so size + 1 is at most its length and substr cannot
    // throw; a path ending in "/" gives an empty name, refused below.
    name.fileName = path.substr(size + 1);
    if (path[size] != '/' || name.fileName.empty() || name.fileName.find('/') != std::string_view::npos ||
        name.fileName == "." || name.fileName == "..")
        return std::nullopt;
    return name;
}

std::optional<std::uint64_t> SizeInShard(std::string_view text, const Digest& object) {
    const std::string path = ObjectPath(object);
    // An object the text never mentions is answered here without a parse, so a malformed shard
    // also gives none in that case.
    if (text.find(path) == std::string_view::npos) return std::nullopt;
    for (const auto& [pathKey, sizeKey] : {std::pair{FileKey, FileSizeKey}, std::pair{PictureKey, PictureSizeKey}}) {
        // Outside a string every quote is a real one, so the member found is a member: its
        // quote follows a "," or a "{", and inside a string a quote is always escaped.
        const std::string member = "\"" + std::string(pathKey) + "\":\"" + path;
        const std::string sizeMember = ",\"" + std::string(sizeKey) + "\":";
        for (std::size_t at = text.find(member); at != std::string_view::npos; at = text.find(member, at + 1)) {
            std::size_t end = at + member.size();
            if (at == 0 || (text[at - 1] != ',' && text[at - 1] != '{') || end >= text.size() ||
                (text[end] != '"' && text[end] != '/'))
                continue;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size() || text.substr(end + 1, sizeMember.size()) != sizeMember) break;
            const char* digits = text.data() + end + 1 + sizeMember.size();
            std::uint64_t size = 0;
            const char* const last = text.data() + text.size();
            const auto [stop, error] = std::from_chars(digits, last, size);
            // The number must end at "," or "}": 12.5 stops at the "." and a value too large sets
            // the error, and both leave the answer to the full parse.
            if (error == std::errc() && stop != digits && stop != last && (*stop == ',' || *stop == '}')) return size;
            break;
        }
    }
    // Not where the publisher writes it (or only in a text): the whole shard says.
    for (const ShardEntry& entry : Shard::Parse(text).entries)
        for (const std::optional<ObjectRef>& named : {entry.file, entry.picture})
            if (named && named->sha256 == object) return named->size;
    return std::nullopt;
}

std::string Shard::Serialize() const {
    Json list = Json::array();
    for (const ShardEntry& entry : entries) {
        Json item = {{IdKey, entry.id}};
        if (entry.name) item[NameKey] = *entry.name;
        if (entry.description) item[DescriptionKey] = *entry.description;
        if (entry.picture) {
            // The size must be set straight after its path, here and for the file: ordered_json
            // keeps insertion order, and SizeInShard expects the two side by side.
            item[PictureKey] = ObjectPath(entry.picture->sha256);
            item[PictureSizeKey] = entry.picture->size;
        }
        if (entry.file) {
            // With a file set, fileName must not be empty, or the path ends in "/" and Parse
            // refuses it.
            item[FileKey] = ObjectPath(entry.file->sha256) + "/" + entry.fileName;
            item[FileSizeKey] = entry.file->size;
        }
        list.push_back(std::move(item));
    }
    Json document = {{CategoriesKey, {{category, std::move(list)}}}};
    return document.dump() + "\n";
}

Shard Shard::Parse(std::string_view text) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so callers see a
    // FormatError and not the library's own error.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw FormatError("shard: not a JSON object");
    auto categories = document.find(CategoriesKey);
    if (categories == document.end() || !categories->is_object() || categories->size() != 1 ||
        !categories->begin().value().is_array())
        throw FormatError("shard: not a catalogue of one category");
    Shard shard;
    shard.category = categories->begin().key();
    std::size_t position = 0;
    for (const Json& item : categories->begin().value()) {
        // Entries are counted from 0, so a fault in the third is reported as "entry 2".
        const std::string where = "entry " + std::to_string(position++);
        if (!item.is_object()) throw FormatError("shard: " + where + " is not an object");
        ShardEntry entry;
        std::optional<std::string> id = OptionalText(item, IdKey, where);
        if (!id || id->empty()) throw FormatError("shard: " + where + " has no id");
        entry.id = std::move(*id);
        entry.name = OptionalText(item, NameKey, where);
        entry.description = OptionalText(item, DescriptionKey, where);
        entry.picture = OptionalObject(item, PictureKey, PictureSizeKey, where);
        entry.file = OptionalObject(item, FileKey, FileSizeKey, where, &entry.fileName);
        shard.entries.push_back(std::move(entry));
    }
    return shard;
}

}  // namespace catalogue_format
