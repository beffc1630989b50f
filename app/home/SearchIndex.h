#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"

// Finds catalogue entries by what their name or description says, the way people type: case,
// accents and the width of a character do not matter ("cafe" finds "Café", "КАРТЫ" finds
// "карты", full-width "ＡＢＣ" finds "ABC"), and a query of several words finds the entries
// that hold all of them, anywhere. The folded texts are made once per catalogue, in one buffer;
// a query folds only itself and scans that buffer, so a key press allocates nothing that grows
// with the catalogue. Main thread only.
class SearchIndex {
public:
    // An entry by its category (index in document order) and position, in catalogue order.
    struct EntryRef {
        std::uint32_t category = 0;
        std::uint32_t position = 0;
        bool operator==(const EntryRef&) const = default;
    };

    SearchIndex() = default;
    explicit SearchIndex(const JsonImgStruct::Content& content);

    // The entries whose folded name or description contains every word of the folded query,
    // categories in document order, then positions, into `out` (cleared first; its capacity
    // is kept, so a reused vector costs nothing at the next key press). A query with no words
    // finds nothing.
    void Find(std::string_view query, std::vector<EntryRef>& out) const;

    std::size_t EntryCount() const { return _entries.size(); }
    const std::vector<std::string>& CategoryNames() const { return _categoryNames; }
    std::size_t FoldedBytes() const { return _folded.size(); }

    // Unicode case folding with compatibility forms (NFKC_Casefold, so full- and half-width
    // forms meet), then the accents taken off (combining marks after canonical decomposition),
    // except those that make another letter rather than an accented one where the catalogue's
    // scripts are read: the kana voicing marks (が is not か) and the breve of й. Ill-formed
    // UTF-8 is dropped. UTF-8 in and out.
    static std::string Fold(std::string_view text);

private:
    struct Entry {
        std::uint32_t category;
        std::uint32_t position;
        std::uint32_t offset;
        std::uint32_t length;
    };

    std::vector<std::string> _categoryNames;
    std::string _folded;
    std::vector<Entry> _entries;
    // Scratch of the last query: its folded text and words, reused.
    mutable std::string _query;
    mutable std::vector<std::string_view> _words;
};
