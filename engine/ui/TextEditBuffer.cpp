/*
 * Keeps one string and two byte offsets into it, caret and anchor, whose span is the selection.
 * Text comes in through SetText and Insert, which clean it and cut it to the character limit;
 * Backspace and Delete first select a cluster and then let Insert replace it with nothing. The
 * caret moves change the offsets alone and find the next stop with ICU's iterator. That iterator
 * reads the string's own bytes, so a change to _text has to be followed by Reset before the next
 * lookup.
 */
#include "engine/ui/TextEditBuffer.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>

namespace engine::ui {

// ICU's character break iterator over the text as it is, UTF-8, so its offsets are bytes.
struct TextEditBuffer::Breaks {
    std::unique_ptr<icu::BreakIterator> iterator;
    UText text = UTEXT_INITIALIZER;
    // True while the iterator has not seen the current bytes of the string; it starts true, so the
    // first lookup opens the text.
    bool stale = true;

    Breaks() {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator)
            throw std::runtime_error(std::string("no grapheme break data: ") + u_errorName(status));
    }
    ~Breaks() { utext_close(&text); }

    // Opens the text only when a lookup needs it, so several edits in a row cost one setText. The
    // UText refers to the bytes of s without copying them: s has to stay in place and unchanged
    // until stale is set again.
    icu::BreakIterator& Over(const std::string& s) {
        if (stale) {
            UErrorCode status = U_ZERO_ERROR;
            utext_openUTF8(&text, s.data(), static_cast<int64_t>(s.size()), &status);
            iterator->setText(&text, status);
            stale = false;
        }
        return *iterator;
    }
};

TextEditBuffer::TextEditBuffer() : _breaks(std::make_unique<Breaks>()) {}

TextEditBuffer::~TextEditBuffer() = default;

std::string TextEditBuffer::Clean(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // Moves i on by at least one byte and gives a negative c for an ill-formed sequence, so
        // the loop ends on bad input too. The bytes 'a', FF, 'b', '\n' come out as "ab" and a
        // space.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;
        if (c == '\n' || c == '\r' || c == '\t' || c == 0x2028 || c == 0x2029) {
            out += ' ';
            continue;
        }
        // Format characters such as the zero-width joiner are of another type and stay, which
        // keeps joined emoji whole.
        if (u_charType(c) == U_CONTROL_CHAR) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

void TextEditBuffer::Reset() { _breaks->stale = true; }

bool TextEditBuffer::SetText(std::string_view text) {
    std::string clean = Clean(text);
    // Cut at the character limit.
    std::size_t count = 0, cut = 0;
    // Each turn takes a lead byte with its continuation bytes (10xxxxxx), so the cut falls between
    // code points: with a limit of 2, "aéb" is cut after 3 bytes.
    for (; cut < clean.size() && count < maxCharacters; ++count) {
        ++cut;
        while (cut < clean.size() && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) ++cut;
    }
    clean.resize(cut);
    bool changed = clean != _text;
    _text = std::move(clean);
    Reset();
    _caret = _anchor = _text.size();
    return changed;
}

bool TextEditBuffer::Insert(std::string_view text) {
    std::string clean = Clean(text);
    std::size_t start = SelectionStart(), end = SelectionEnd();
    auto characters = [](std::string_view s) {
        return static_cast<std::size_t>(
            std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    // The code points outside the selection. With a limit of 10, a full field and 3 characters
    // selected, 7 are kept and 3 may come in. maxCharacters can be set below what the field
    // already holds, so it is compared before the subtraction, which would wrap.
    std::size_t kept = characters(_text) - characters(std::string_view(_text).substr(start, end - start));
    std::size_t room = kept >= maxCharacters ? 0 : maxCharacters - kept;
    std::size_t cut = 0;
    for (std::size_t count = 0; cut < clean.size() && count < room; ++count) {
        ++cut;
        while (cut < clean.size() && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) ++cut;
    }
    clean.resize(cut);
    if (clean.empty() && start == end) return false;
    _text.replace(start, end - start, clean);
    Reset();
    // The new text may join the cluster before it (a combining accent typed after its letter).
    _caret = _anchor = start + clean.size();
    return true;
}

std::size_t TextEditBuffer::Previous(std::size_t offset) const {
    if (offset == 0) return 0;
    icu::BreakIterator& it = _breaks->Over(_text);
    int32_t p = it.preceding(static_cast<int32_t>(offset));
    return p == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(p);
}

std::size_t TextEditBuffer::Next(std::size_t offset) const {
    if (offset >= _text.size()) return _text.size();
    icu::BreakIterator& it = _breaks->Over(_text);
    int32_t p = it.following(static_cast<int32_t>(offset));
    return p == icu::BreakIterator::DONE ? _text.size() : static_cast<std::size_t>(p);
}

bool TextEditBuffer::Backspace() {
    if (!HasSelection()) {
        if (_caret == 0) return false;
        // Selects the cluster before the caret for Insert to remove. With "e" and a combining
        // acute (3 bytes) and the caret at 3, Previous gives 0 and all 3 bytes go.
        _anchor = Previous(_caret);
    }
    return Insert({});
}

bool TextEditBuffer::Delete() {
    if (!HasSelection()) {
        if (_caret >= _text.size()) return false;
        _anchor = Next(_caret);
    }
    return Insert({});
}

void TextEditBuffer::MoveLeft(bool extend) {
    if (!extend && HasSelection())
        _caret = SelectionStart();
    else
        _caret = Previous(_caret);
    if (!extend) _anchor = _caret;
}

void TextEditBuffer::MoveRight(bool extend) {
    if (!extend && HasSelection())
        _caret = SelectionEnd();
    else
        _caret = Next(_caret);
    if (!extend) _anchor = _caret;
}

void TextEditBuffer::MoveHome(bool extend) {
    _caret = 0;
    if (!extend) _anchor = _caret;
}

void TextEditBuffer::MoveEnd(bool extend) {
    _caret = _text.size();
    if (!extend) _anchor = _caret;
}

void TextEditBuffer::SelectAll() {
    _anchor = 0;
    _caret = _text.size();
}

void TextEditBuffer::PlaceCaret(std::size_t offset) {
    std::vector<std::size_t> bounds = Boundaries();
    // Boundaries holds at least 0, so there is an element to take. Of two equally near boundaries
    // the earlier one wins.
    auto it = std::min_element(bounds.begin(), bounds.end(), [offset](std::size_t a, std::size_t b) {
        auto d = [offset](std::size_t x) { return x > offset ? x - offset : offset - x; };
        return d(a) < d(b);
    });
    _caret = _anchor = *it;
}

std::vector<std::size_t> TextEditBuffer::Boundaries() const {
    std::vector<std::size_t> bounds{0};
    if (_text.empty()) return bounds;
    icu::BreakIterator& it = _breaks->Over(_text);
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next())
        if (p > 0) bounds.push_back(static_cast<std::size_t>(p));
    return bounds;
}

}  // namespace engine::ui
