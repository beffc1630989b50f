#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Encloses the catalogue's records; it has no state of its own.
struct JsonImgStruct {
    // Receives each warning of a read, one line each.
    using WarningSink = std::function<void(const std::string&)>;

    // An entry's text: absent, or a view of text kept elsewhere. It takes no temporary string,
    // whose text would be gone at once: an entry made in code with texts of its own is made by
    // MainData::Own().
    struct Text : std::optional<std::string_view> {
        using std::optional<std::string_view>::optional;
        using std::optional<std::string_view>::operator=;
        Text(std::string&&) = delete;
        Text& operator=(std::string&&) = delete;

        friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
        friend bool operator==(const Text& a, const std::optional<std::string>& b) {
            return b ? a.View() == std::optional<std::string_view>(*b) : !a;
        }
        friend bool operator==(const Text& a, std::string_view b) { return a && *a.View() == b; }
        friend bool operator==(const Text& a, const std::string& b) { return a == std::string_view(b); }
        friend bool operator==(const Text& a, const char* b) { return a == std::string_view(b); }

    private:
        const std::optional<std::string_view>& View() const { return *this; }
    };

    // One catalogue entry (one mod). A member missing from the document, or null there, stays absent.
    //
    // The texts are views: an entry read from a document views the one buffer its catalogue
    // holds the document's bytes in, each text where it stands there (one with escapes is
    // unescaped in place; no allocation or copy per text), and `texts` keeps that buffer alive
    // for as long as any copy of the entry lives, so a copy may outlive its catalogue. An entry made
    // in code gets texts of its own through Own(), or views texts that outlive it (literals).
    struct MainData {
        Text Description;  // "t3o_"
        Text Name;         // "-dl"
        Text ImgPath;      // "w9a4g", relative to the storage root, no leading "/"
        Text FilePath;     // "4mt5", same form
        // What the views above point into; empty when they view texts that outlive the entry.
        std::shared_ptr<const void> texts;

        // An entry holding copies of the given texts.
        static MainData Own(std::optional<std::string> description, std::optional<std::string> name,
                            std::optional<std::string> imgPath, std::optional<std::string> filePath);

        bool operator==(const MainData& other) const {
            return Description == other.Description && Name == other.Name && ImgPath == other.ImgPath &&
                   FilePath == other.FilePath;
        }
    };

    struct Category {
        std::string Name;
        std::vector<MainData> Entries;

        bool operator==(const Category&) const = default;
    };

    // Category name to entries, enumerated in the order the names stand in the document.
    // Names are unique: an entry is identified by (category name, position), and the cached
    // pictures are named after that pair, so a second category of the same name would collide
    // with the first. Add() therefore refuses a name already present, and the reader keeps the
    // first category of a repeated name and drops the later ones.
    class CategoryMap {
    public:
        using const_iterator = std::vector<Category>::const_iterator;

        // Appends a category; returns false and changes nothing when the name is already present.
        bool Add(std::string name, std::vector<MainData> entries);

        // Exact, case-sensitive comparison of the whole name; nullptr when there is none.
        const std::vector<MainData>* Find(std::string_view name) const;
        std::vector<MainData>* Find(std::string_view name);
        // As Find, but throws std::out_of_range naming the category when there is none.
        const std::vector<MainData>& At(std::string_view name) const;
        bool Contains(std::string_view name) const { return Find(name) != nullptr; }

        std::size_t Size() const { return _categories.size(); }
        bool Empty() const { return _categories.empty(); }
        const_iterator begin() const { return _categories.begin(); }
        const_iterator end() const { return _categories.end(); }

        bool operator==(const CategoryMap& other) const { return _categories == other._categories; }

    private:
        struct NameHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
        };

        std::vector<Category> _categories;
        std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> _index;
    };

    // The whole catalogue document.
    struct Content {
        // The local copy of the catalogue lies at the data folder followed by "/" and this name.
        static constexpr std::string_view LocalFileName = "QuillJsonFile";

        // "elkoh6f"; absent when the document lacks the member or holds null there.
        std::optional<CategoryMap> AllData;

        // Throws std::runtime_error saying what is wrong and where: empty text, invalid JSON
        // (anywhere, ignored members included), nesting deeper than 1023 levels (the top-level
        // object being the first) outside the entries, or a document whose top-level value is
        // not an object or whose "elkoh6f" is not an object.
        // One malformed part costs itself, with one line to `warn` naming it: a category that is
        // not an array, or an entry that is not an object or nests past the limit, is skipped
        // (the entries after it move up; warnings count them by their place in the document);
        // an invalid UTF-8 sequence anywhere, or an unpaired surrogate escape, reads as U+FFFD.
        // Members other than the known ones are ignored; a repeated member name at any level
        // keeps its first occurrence. An entry's text member holding a number or a boolean
        // reads as its JSON text, one holding an object or an array stays absent; each such
        // member gives `warn` one line naming the category, the position and the member.
        static Content Parse(std::string_view text, const WarningSink& warn = {});
        // The zeroed bytes a document held by its reader needs after its end to be read where
        // it lies.
        static constexpr std::size_t ReadPadding = 64;
        // Parse of the first `size` of `bytes`, which stay as they are: with ReadPadding zeroed
        // bytes after them, they are read where they lie and the entries keep them alive (a
        // downloaded catalogue is parsed, then written to its file as it came); otherwise they
        // are copied, as Parse(text) does. Throws as Parse(text) does, or std::invalid_argument
        // when `size` is more than `bytes` holds.
        static Content Parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t size,
                             const WarningSink& warn = {});
        // Reads and parses the whole file. Throws std::runtime_error whose one-line message
        // names the file and the reason (missing, unreadable, empty, or the parse error).
        static Content ReadFile(const std::filesystem::path& path, const WarningSink& warn = {});
        // Parse and ReadFile keep their parser per thread, grown to the largest document read
        // (some five bytes for every byte of it). ReadFile maps the file rather than copying it,
        // and its entries view the mapping; the app's own writes replace the file by a rename,
        // which leaves a mapping alone. A reader that reads once in a while gives the parser
        // back here: the calling thread's next read makes it again.
        static void ReleaseReadBuffers();

        // The document form: absent members are left out, categories and members keep their
        // order. indent < 0 writes everything on one line. Throws std::runtime_error when a
        // text is not valid UTF-8.
        std::string Serialize(int indent = -1) const;

        bool operator==(const Content&) const = default;
    };
};
