#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::ui {

// The text of a one-line field with its caret and selection, edited by grapheme cluster: a
// caret never stands inside a cluster, so one step or one backspace moves over or removes a
// letter with its accents (an "e" with a combining acute, an emoji with its modifiers) whole.
// Offsets are bytes of the UTF-8 text. The text is always valid UTF-8 without control
// characters: what comes in is cleaned first (see Clean). Main thread only.
class TextEditBuffer {
public:
    // Characters (code points) a field holds at most; what is typed or pasted past it is cut off.
    static constexpr std::size_t DefaultMaxCharacters = 10000;

    TextEditBuffer();
    ~TextEditBuffer();
    TextEditBuffer(const TextEditBuffer&) = delete;
    TextEditBuffer& operator=(const TextEditBuffer&) = delete;

    const std::string& Text() const { return _text; }
    std::size_t Caret() const { return _caret; }
    // The other end of the selection; equal to the caret when nothing is selected.
    std::size_t Anchor() const { return _anchor; }
    bool HasSelection() const { return _caret != _anchor; }
    std::size_t SelectionStart() const { return _caret < _anchor ? _caret : _anchor; }
    std::size_t SelectionEnd() const { return _caret < _anchor ? _anchor : _caret; }

    std::size_t maxCharacters = DefaultMaxCharacters;

    // Each returns whether the text changed.
    bool SetText(std::string_view text);
    // Replaces the selection (or inserts at the caret) with the cleaned text.
    bool Insert(std::string_view text);
    // Removes the selection, else the cluster before (Backspace) or after (Delete) the caret.
    bool Backspace();
    bool Delete();

    // Caret moves; `extend` keeps the anchor where it is, widening or narrowing the selection.
    // Left and Right go one cluster back or forward in reading order; without `extend` a
    // selection collapses to its start or end first.
    void MoveLeft(bool extend);
    void MoveRight(bool extend);
    void MoveHome(bool extend);
    void MoveEnd(bool extend);
    void SelectAll();
    // Puts the caret at the cluster boundary nearest `offset`, collapsing the selection.
    void PlaceCaret(std::size_t offset);

    // The cluster boundaries of the text, 0 and its size included, in order.
    std::vector<std::size_t> Boundaries() const;

    // Valid UTF-8 of printable characters: ill-formed sequences (lone surrogates among them)
    // and control characters are dropped, line breaks and tabs become spaces.
    static std::string Clean(std::string_view text);

private:
    std::size_t Previous(std::size_t offset) const;
    std::size_t Next(std::size_t offset) const;
    void Reset();

    std::string _text;
    std::size_t _caret = 0;
    std::size_t _anchor = 0;
    struct Breaks;
    std::unique_ptr<Breaks> _breaks;
};

}  // namespace engine::ui
