#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"

// Finds catalogue entries by what their name or description says, the way people type: case,
// accents and the width of a character do not matter ("cafe" finds "Café", "КАРТЫ" finds
// "карты", full-width "ＡＢＣ" finds "ABC"), and a query of several words finds the entries
// that hold all of them, anywhere. The texts are folded once per catalogue into the distinct
// words they hold and, for each, the entries holding it. A query word can only lie within one
// of those words, so a key press scans the distinct words, not the texts, and then visits only
// the entries holding a word that matched: its cost follows the matches, and a catalogue ten
// times larger in the same language has hardly more distinct words. It allocates nothing that
// grows with the catalogue once its scratch has grown. Main thread only.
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
    std::size_t WordCount() const { return _wordStarts.empty() ? 0 : _wordStarts.size() - 1; }
    // What the index holds beyond its entries: the distinct words and the entries holding each.
    std::size_t IndexBytes() const {
        return _words.size() + (_wordStarts.size() + _postingStarts.size() + _postings.size()) * sizeof(std::uint32_t);
    }

    // Unicode case folding with compatibility forms (NFKC_Casefold, so full- and half-width
    // forms meet), then the accents taken off (combining marks after canonical decomposition),
    // except those that make another letter rather than an accented one where the catalogue's
    // scripts are read: the kana voicing marks (が is not か) and the breve of й. Ill-formed
    // UTF-8 is dropped. UTF-8 in and out.
    static std::string Fold(std::string_view text);

private:
    // The vocabulary words holding one query word: a range of _matching, and how many entries
    // they list between them.
    struct QueryWord {
        std::size_t begin;
        std::size_t end;
        std::size_t postings;
    };

    std::vector<std::string> _categoryNames;
    // By entry number, which is catalogue order.
    std::vector<EntryRef> _entries;
    // Every distinct folded word, each followed by a line break, in order of first appearance;
    // word w starts at _wordStarts[w], and one more start marks the end.
    std::string _words;
    std::vector<std::uint32_t> _wordStarts;
    // The entry numbers holding word w, ascending: _postings from _postingStarts[w] up to
    // _postingStarts[w + 1].
    std::vector<std::uint32_t> _postingStarts;
    std::vector<std::uint32_t> _postings;

    // Scratch of the queries, reused: the folded query and its words, the vocabulary words
    // each matched, the entries found, and per entry how many of this query's words it holds
    // so far, above the generation the query started at.
    mutable std::string _query;
    mutable std::vector<std::string_view> _queryWords;
    mutable std::vector<std::uint32_t> _matching;
    mutable std::vector<QueryWord> _parts;
    mutable std::vector<std::uint32_t> _found;
    mutable std::vector<std::uint32_t> _marks;
    mutable std::uint32_t _generation = 0;
};
