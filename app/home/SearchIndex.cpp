#include "app/home/SearchIndex.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string.h>

#include <algorithm>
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

bool IsSpace(char c) { return c == ' '; }

}  // namespace

std::string SearchIndex::Fold(std::string_view text) {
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

SearchIndex::SearchIndex(const JsonImgStruct::Content& content) {
    if (!content.AllData) return;
    std::uint32_t categoryIndex = 0;
    for (const auto& category : *content.AllData) {
        _categoryNames.push_back(category.Name);
        std::uint32_t position = 0;
        for (const auto& entry : category.Entries) {
            std::uint32_t offset = static_cast<std::uint32_t>(_folded.size());
            // The name and the description are one text to a query, but no word runs from one
            // into the other.
            _folded += Fold(entry.Name.value_or(""));
            _folded += '\n';
            _folded += Fold(entry.Description.value_or(""));
            _entries.push_back({categoryIndex, position, offset, static_cast<std::uint32_t>(_folded.size() - offset)});
            _folded += '\n';
            ++position;
        }
        ++categoryIndex;
    }
    _folded.shrink_to_fit();
}

void SearchIndex::Find(std::string_view query, std::vector<EntryRef>& out) const {
    out.clear();
    _query = Fold(query);
    _words.clear();
    std::string_view rest(_query);
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && IsSpace(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !IsSpace(rest[end])) ++end;
        if (end > start) _words.push_back(rest.substr(start, end - start));
        rest.remove_prefix(end);
    }
    if (_words.empty()) return;
    // The longest words first: they rule an entry out soonest. A repeated word counts once.
    std::sort(_words.begin(), _words.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    _words.erase(std::unique(_words.begin(), _words.end()), _words.end());
    // One pass over the whole buffer for the longest word; only the entries it lands in are
    // tried for the others. No word holds the line break that ends each entry, so a hit never
    // runs from one entry into the next.
    const std::string_view first = _words.front();
    const char* base = _folded.data();
    std::size_t at = 0;
    auto entry = _entries.begin();
    while (at < _folded.size() && entry != _entries.end()) {
        const void* hit = memmem(base + at, _folded.size() - at, first.data(), first.size());
        if (!hit) break;
        std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        entry = std::upper_bound(entry, _entries.end(), offset,
                                 [](std::size_t o, const Entry& e) { return o < std::size_t{e.offset} + e.length; });
        if (entry == _entries.end()) break;
        std::string_view text(base + entry->offset, entry->length);
        bool all = true;
        for (std::size_t w = 1; w < _words.size() && all; ++w)
            all = _words[w].size() <= text.size() && text.find(_words[w]) != std::string_view::npos;
        if (all) out.push_back({entry->category, entry->position});
        at = std::size_t{entry->offset} + entry->length + 1;
        ++entry;
    }
}
