/*
 * Reads the JSON catalogue into categories and entries and checks each entry's files in the source
 * tree. Control runs from Document through Category to Entry, which uses Text for the members and
 * File for the paths, and ends with DisambiguateIds once all entries are known. Faults are
 * collected as problems instead of stopping at the first, so one reading can report many. An entry
 * with an error is left out of the result, while warnings leave it in; callers ask HasErrors
 * before using the catalogue.
 */
#include "tools/publish/SourceCatalogue.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace tools::publish {

namespace {

using Json = nlohmann::ordered_json;

// Looks only at the leading bytes, so a picture cut off after its signature still passes. The size
// test comes first because std::equal would otherwise read past the end of a short file.
bool IsPicture(const Bytes& bytes) {
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    return starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}) || starts({0xff, 0xd8, 0xff}) ||
           starts({'P', 'K', 'M', ' '});
}

// The cast matters: isalnum is undefined for negative values, which bytes of non-ASCII text can be
// where char is signed.
bool IsIdText(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

// Works for one document only, since the counters, the file cache and the two lists about ids
// build up over the whole reading. It fills the catalogue it was given by reference.
class Reader {
public:
    Reader(Tree& source, SourceCatalogue& out) : _source(source), _out(out) {}

    // Faults in the document's outer structure end the reading at once with a single error. From
    // the categories on, reading continues past errors.
    void Document(const std::string& cataloguePath) {
        std::optional<Bytes> bytes = _source.Read(cataloguePath);
        if (!bytes) return Error("", {}, "the catalogue \"" + cataloguePath + "\" is missing");
        Json document;
        // The JSON reader keeps the last of a repeated category; the app keeps the first, and
        // so does this reading, which notes the others.
        std::string topKey;
        std::set<std::string> names;
        std::vector<std::string> repeated;
        // Called by the parser for each event; returning false for a key drops that key with its
        // value. Keys at depth 1 are the document's own members, and the latest is remembered so
        // that depth 2 keys count as categories only under "elkoh6f". With categories A, B, A, the
        // second A fails the insert, is noted in `repeated` and is dropped, so the first A's
        // entries stay.
        auto keepFirst = [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (event != Json::parse_event_t::key) return true;
            if (depth == 1) topKey = parsed.get<std::string>();
            if (depth != 2 || topKey != "elkoh6f" || names.insert(parsed.get<std::string>()).second) return true;
            repeated.push_back(parsed.get<std::string>());
            return false;
        };
        try {
            document = Json::parse(bytes->begin(), bytes->end(), keepFirst);
        } catch (const Json::parse_error& error) {
            return Error("", {}, "not valid JSON at byte " + std::to_string(error.byte) + ": " + error.what());
        }
        if (!document.is_object()) return Error("", {}, "the document is not a JSON object");
        auto all = document.find("elkoh6f");
        if (all == document.end() || all->is_null())
            return Error("", {}, "the document has no \"elkoh6f\" member (the categories)");
        if (!all->is_object()) return Error("", {}, "\"elkoh6f\" is not an object of categories");
        if (all->empty()) Warning("", {}, "the catalogue has no categories");
        // Reported after parsing, since the callback only gathers names. These are errors, so a
        // document with a repeated category is not published.
        for (const std::string& name : repeated)
            Error(name, {}, "the category is named again later in the document; the app shows only the first");
        // The ordered JSON type keeps the document's order, which the categories and the numbering
        // of repeated ids follow.
        for (auto it = all->begin(); it != all->end(); ++it) Category(it.key(), it.value());
        // Needs every category in place, because ids are compared across the whole catalogue and
        // not within one category.
        DisambiguateIds();
    }

private:
    // An empty name is an error, but the entries are still read so that their problems show up
    // too. Anything other than an array adds no category at all. `position` counts places in the
    // document, so it can differ from the index in category.entries once a faulty entry has been
    // left out.
    void Category(const std::string& name, const Json& value) {
        if (name.empty()) Error(name, {}, "a category has an empty name");
        if (!value.is_array()) return Error(name, {}, "the category is not an array of entries");
        if (value.empty()) Warning(name, {}, "the category has no entries: its tab shows an empty listing");
        SourceCategory category{name, {}};
        for (std::size_t position = 0; position < value.size(); ++position)
            if (std::optional<SourceEntry> entry = Entry(name, position, value[position]))
                category.entries.push_back(std::move(*entry));
        _out.categories.push_back(std::move(category));
    }

    std::optional<SourceEntry> Entry(const std::string& category, std::size_t position, const Json& value) {
        if (!value.is_object()) {
            Error(category, position, "the entry is not an object");
            return std::nullopt;
        }
        SourceEntry entry;
        // The count is compared again at the end: if this entry added any error, it is dropped.
        // This lets all its members be checked first, so that several faults are reported
        // together.
        const std::size_t errorsBefore = ErrorCount();
        entry.name = Text(category, position, value, "-dl", "name");
        entry.description = Text(category, position, value, "t3o_", "description");
        entry.picturePath = Text(category, position, value, "w9a4g", "picture path");
        entry.filePath = Text(category, position, value, "4mt5", "mod file path");
        if (!entry.name) Warning(category, position, "no name (\"-dl\"): the card shows an empty title");
        if (!entry.description)
            Warning(category, position, "no description (\"t3o_\"): the card shows an empty text");
        File(category, position, entry.picturePath, "picture", "w9a4g", true);
        File(category, position, entry.filePath, "mod file", "4mt5", false);
        if (auto id = value.find("id"); id != value.end()) {
            if (!id->is_string() || !IsIdText(id->get_ref<const std::string&>()))
                Error(category, position, "\"id\" is not 1 to 64 letters, digits, '-', '_' or '.'");
            else
                entry.id = id->get<std::string>();
        }
        // Has to be noted before the derived id is filled in, since afterwards both kinds of id
        // look alike.
        _explicitId.push_back(!entry.id.empty());
        _where.emplace_back(category, position);
        if (entry.id.empty()) entry.id = DerivedId(entry.name, entry.filePath);
        if (ErrorCount() != errorsBefore) {
            // Takes back what was pushed for the dropped entry. The two lists must hold exactly
            // one item per kept entry, or DisambiguateIds would pair later entries with the wrong
            // place.
            _explicitId.pop_back();
            _where.pop_back();
            return std::nullopt;
        }
        return entry;
    }

    // A member that is absent or null gives nullopt without a problem, and the caller decides how
    // serious that is: a missing name is a warning, a missing path an error. A value of another
    // type is an error here, and the caller then adds its own message for the empty result.
    std::optional<std::string> Text(const std::string& category, std::size_t position, const Json& entry,
                                    const char* key, const char* what) {
        auto found = entry.find(key);
        if (found == entry.end() || found->is_null()) return std::nullopt;
        if (!found->is_string()) {
            Error(category, position, std::string("the ") + what + " (\"" + key + "\") is " + found->type_name() +
                                          ", not a text");
            return std::nullopt;
        }
        return found->get<std::string>();
    }

    void File(const std::string& category, std::size_t position, const std::optional<std::string>& path,
              const char* what, const char* key, bool picture) {
        if (!path) return Error(category, position, std::string("no ") + what + " path (\"" + key + "\")");
        // Tested before the path reaches the tree, so a path that fails is not read.
        if (!IsSafeRelativePath(*path))
            return Error(category, position,
                         std::string("the ") + what + " path \"" + *path +
                             "\" is not a relative path inside the storage account");
        // The verdict is cached by path, so a file shared by many entries is read once, yet each
        // of them gets its own error. An empty text means nothing was found wrong.
        auto [known, fresh] = _checked.try_emplace(*path, std::string());
        if (fresh) {
            std::optional<Bytes> bytes = _source.Read(*path);
            if (!bytes)
                known->second = "is missing";
            else if (picture && !IsPicture(*bytes))
                known->second = "is not a PNG, JPEG or PKM picture";
        }
        if (!known->second.empty())
            Error(category, position, std::string("the ") + what + " \"" + *path + "\" " + known->second);
    }

    // Entries that name the same id: an id given twice is an error (favourites would follow
    // either); a derived one is made unique by its order, with a warning.
    void DisambiguateIds() {
        std::map<std::string, int> seen;
        std::size_t index = 0;
        for (SourceCategory& category : _out.categories) {
            for (SourceEntry& entry : category.entries) {
                // `index` runs over all entries of all categories in the order Entry accepted
                // them, which is how _explicitId and _where were filled.
                const bool explicitId = _explicitId[index];
                const auto& [name, position] = _where[index++];
                int& count = seen[entry.id];
                // The first holder of an id keeps it unchanged. Three entries with the same
                // derived id x become x, x-2 and x-3, so changing their order in the document
                // swaps their ids.
                if (++count == 1) continue;
                if (explicitId) {
                    Error(name, position, "the id \"" + entry.id + "\" is given to an entry before it too");
                } else {
                    Warning(name, position,
                            "same name and mod file as an entry before it; its id follows its order");
                    entry.id += "-" + std::to_string(count);
                }
            }
        }
    }

    std::size_t ErrorCount() const { return _errors; }
    void Error(const std::string& category, std::optional<std::size_t> position, std::string message) {
        ++_errors;
        _out.problems.push_back({Problem::Severity::Error, category, position, std::move(message)});
    }
    void Warning(const std::string& category, std::optional<std::size_t> position, std::string message) {
        _out.problems.push_back({Problem::Severity::Warning, category, position, std::move(message)});
    }

    Tree& _source;
    SourceCatalogue& _out;
    // Counts errors only; a warning must not raise it, or Entry would drop the entry.
    std::size_t _errors = 0;
    std::map<std::string, std::string> _checked;  // path to what is wrong with it ("" when nothing)
    // Parallel to _where: whether each kept entry brought its own id, and the category and
    // position it was read from.
    std::vector<bool> _explicitId;
    std::vector<std::pair<std::string, std::size_t>> _where;
};

}  // namespace

// Gives for example: error: category "Maps", entry 3: no picture path ("w9a4g"). Positions count
// from 0. A problem of the whole document has neither category nor position, and its message
// follows the severity directly.
std::string Problem::Line() const {
    std::string line = severity == Severity::Error ? "error: " : "warning: ";
    if (!category.empty() || position) line += "category \"" + category + "\"";
    if (position) line += ", entry " + std::to_string(*position);
    if (!category.empty() || position) line += ": ";
    return line + message;
}

// Warnings alone do not count, so a catalogue with nothing worse can still be published.
bool SourceCatalogue::HasErrors() const {
    for (const Problem& problem : problems)
        if (problem.severity == Problem::Severity::Error) return true;
    return false;
}

SourceCatalogue SourceCatalogue::Read(Tree& source, const std::string& cataloguePath) {
    SourceCatalogue catalogue;
    Reader(source, catalogue).Document(cataloguePath);
    return catalogue;
}

// Depends only on name and path, so an entry keeps its id when it moves or its description
// changes, and gets a new one when it is renamed or its file path changes. The newline keeps "ab"
// with "c" apart from "a" with "bc". The first 16 hex digits carry 64 bits of the digest. A
// missing name counts the same as an empty one.
std::string DerivedId(const std::optional<std::string>& name, const std::optional<std::string>& filePath) {
    const std::string key = name.value_or("") + "\n" + filePath.value_or("");
    return catalogue_format::Digest::Of(key).Hex().substr(0, 16);
}

}  // namespace tools::publish
