#include "app/home/SearchIndex.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <stdexcept>

namespace {

struct Normalizers {
    const icu::Normalizer2* caseFold;
    const icu::Normalizer2* decompose;
};

const Normalizers& GetNormalizers() {
    static const Normalizers normalizers = [] {
        UErrorCode status = U_ZERO_ERROR;
        Normalizers n{icu::Normalizer2::getNFKCCasefoldInstance(status), icu::Normalizer2::getNFDInstance(status)};
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("no Unicode normalisation data: ") + u_errorName(status));
        return n;
    }();
    return normalizers;
}

bool KeepsMark(UChar32 mark, UChar32 before) {
    if (mark == 0x3099 || mark == 0x309A) return true;    // kana voiced and semi-voiced marks
    if (mark == 0x0306 && before == 0x0438) return true;  // й
    return false;
}

// Calls `take` with each word of a folded text: the runs between its spaces.
template <class F>
void ForEachWord(std::string_view text, F&& take) {
    while (!text.empty()) {
        std::size_t start = 0;
        while (start < text.size() && text[start] == ' ') ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end > start) take(text.substr(start, end - start));
        text.remove_prefix(end);
    }
}

}  // namespace

std::string SearchIndex::Fold(std::string_view text) {
    // Plain ASCII, as most names and descriptions are, folds to itself with the capitals made
    // small and every control a space: what the full folding below makes of it, some twenty
    // times sooner.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (c < 0x20 || c == 0x7F)
                c = ' ';
        }
        return out;
    }
    const Normalizers& n = GetNormalizers();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString folded = n.caseFold->normalize(source, status);
    icu::UnicodeString decomposed = n.decompose->normalize(folded, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString stripped;
    UChar32 previous = 0;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // fromUTF8 turns ill-formed bytes into U+FFFD: they match nothing a person types.
        if (c == 0xFFFD) continue;
        if (u_charType(c) == U_NON_SPACING_MARK && !KeepsMark(c, previous)) continue;
        // Every kind of space and every control is one space between words.
        if (u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR) c = ' ';
        stripped.append(c);
        previous = c;
    }
    std::string out;
    stripped.toUTF8String(out);
    return out;
}

namespace {

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const noexcept { return std::hash<std::string_view>{}(word); }
};

}  // namespace

SearchIndex::SearchIndex(const JsonImgStruct::Content& content) {
    if (!content.AllData) return;
    std::unordered_map<std::string, std::uint32_t, WordHash, std::equal_to<>> ids;
    // The words each entry holds, once each, entry after entry; and per word the last entry
    // that held it, and how many did.
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> heldStarts;
    std::vector<std::uint32_t> lastHolder;
    std::vector<std::uint32_t> holders;
    const auto addWords = [&](std::string_view text, std::uint32_t entry) {
        ForEachWord(text, [&](std::string_view word) {
            auto found = ids.find(word);
            if (found == ids.end()) {
                found = ids.emplace(std::string(word), static_cast<std::uint32_t>(lastHolder.size())).first;
                _wordStarts.push_back(static_cast<std::uint32_t>(_words.size()));
                _words += word;
                _words += '\n';
                lastHolder.push_back(UINT32_MAX);
                holders.push_back(0);
            }
            const std::uint32_t id = found->second;
            if (lastHolder[id] != entry) {
                lastHolder[id] = entry;
                ++holders[id];
                held.push_back(id);
            }
        });
    };

    std::uint32_t categoryIndex = 0;
    for (const auto& category : *content.AllData) {
        _categoryNames.push_back(category.Name);
        std::uint32_t position = 0;
        for (const auto& entry : category.Entries) {
            const auto number = static_cast<std::uint32_t>(_entries.size());
            heldStarts.push_back(static_cast<std::uint32_t>(held.size()));
            // The name and the description are one text to a query, but no word runs from one
            // into the other.
            addWords(Fold(entry.Name.value_or("")), number);
            addWords(Fold(entry.Description.value_or("")), number);
            _entries.push_back({categoryIndex, position});
            ++position;
        }
        ++categoryIndex;
    }
    heldStarts.push_back(static_cast<std::uint32_t>(held.size()));
    _wordStarts.push_back(static_cast<std::uint32_t>(_words.size()));
    _words.shrink_to_fit();
    _wordStarts.shrink_to_fit();

    _postingStarts.resize(holders.size() + 1);
    for (std::size_t w = 0; w < holders.size(); ++w) _postingStarts[w + 1] = _postingStarts[w] + holders[w];
    _postings.resize(held.size());
    std::vector<std::uint32_t> next(_postingStarts.begin(), _postingStarts.end() - 1);
    for (std::uint32_t entry = 0; entry < _entries.size(); ++entry)
        for (std::uint32_t at = heldStarts[entry]; at < heldStarts[entry + 1]; ++at)
            _postings[next[held[at]]++] = entry;
}

void SearchIndex::Find(std::string_view query, std::vector<EntryRef>& out) const {
    out.clear();
    _query = Fold(query);
    _queryWords.clear();
    ForEachWord(_query, [this](std::string_view word) { _queryWords.push_back(word); });
    if (_queryWords.empty()) return;
    // A repeated word counts once.
    std::sort(_queryWords.begin(), _queryWords.end());
    _queryWords.erase(std::unique(_queryWords.begin(), _queryWords.end()), _queryWords.end());

    // The vocabulary words holding each query word. No query word holds the line break that
    // ends each vocabulary word, so a hit never runs from one into the next.
    _matching.clear();
    _parts.clear();
    const char* base = _words.data();
    for (const std::string_view queryWord : _queryWords) {
        QueryWord part{_matching.size(), 0, 0};
        std::size_t at = 0;
        while (at < _words.size()) {
            const void* hit = memmem(base + at, _words.size() - at, queryWord.data(), queryWord.size());
            if (!hit) break;
            const auto offset = static_cast<std::uint32_t>(static_cast<const char*>(hit) - base);
            const auto word = static_cast<std::uint32_t>(
                std::upper_bound(_wordStarts.begin(), _wordStarts.end() - 1, offset) - _wordStarts.begin() - 1);
            _matching.push_back(word);
            part.postings += _postingStarts[word + 1] - _postingStarts[word];
            at = _wordStarts[word + 1];
        }
        if (part.postings == 0) return;
        part.end = _matching.size();
        _parts.push_back(part);
    }
    // The rarest first: the later ones only move entries the earlier ones have let through.
    std::sort(_parts.begin(), _parts.end(),
              [](const QueryWord& a, const QueryWord& b) { return a.postings < b.postings; });

    // An entry's mark is the generation the query started at plus how many of its words the
    // entry holds so far; anything at or below that generation holds none yet.
    const auto count = static_cast<std::uint32_t>(_parts.size());
    if (_marks.size() != _entries.size() || _generation > UINT32_MAX - count) {
        _marks.assign(_entries.size(), 0);
        _generation = 0;
    }
    const std::uint32_t generation = _generation;
    _generation += count;
    _found.clear();
    for (std::uint32_t k = 0; k < count; ++k) {
        const QueryWord& part = _parts[k];
        const bool last = k + 1 == count;
        for (std::size_t m = part.begin; m < part.end; ++m) {
            const std::uint32_t word = _matching[m];
            for (std::uint32_t p = _postingStarts[word]; p < _postingStarts[word + 1]; ++p) {
                const std::uint32_t entry = _postings[p];
                std::uint32_t& mark = _marks[entry];
                // Held by every earlier word, and not yet by this one through another match.
                if (k == 0 ? mark > generation : mark != generation + k) continue;
                mark = generation + k + 1;
                if (last) _found.push_back(entry);
            }
        }
    }
    std::sort(_found.begin(), _found.end());
    out.reserve(_found.size());
    for (const std::uint32_t entry : _found) out.push_back(_entries[entry]);
}
