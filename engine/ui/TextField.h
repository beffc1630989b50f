#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Weak.h"
#include "engine/ui/KeyboardHandlers.h"
#include "engine/ui/PointerHandlers.h"
#include "engine/ui/TextEditBuffer.h"
#include "engine/ui/ValueEvent.h"

namespace engine {
class Object;
}

namespace engine::ui {

class Button;
class Image;
class Text;

// A one-line text field. A tap gives it the keyboard focus (and the window's text input) and
// puts the caret at the nearest letter boundary; typed and pasted text goes in at the caret,
// replacing a selection; Backspace and Delete remove a selection or one letter with its accents
// (one grapheme cluster); Left and Right move by one, Home and End to the ends, with Shift they
// widen the selection, Control-A selects everything, Control-C, -X and -V copy, cut and paste
// (pasted text is cleaned like typed text). Enter raises onSubmit; Escape raises
// onCancel (and is passed on when nobody listens). The text is drawn by a label, so it is
// shaped (Arabic joins as it is typed) and ordered like any other; the caret sits between the
// shaped clusters. The placeholder shows while the text is empty, the clear button while it
// is not. Text wider than the field scrolls so that the caret stays in view. Main thread only.
class TextField final : public Behaviour, public PointerHandler, public KeyboardHandler {
public:
    // The parts, made by Create or wired by hand. The text label sits in the viewport (which
    // clips it) with its pivot at its left edge; the caret and the selection are plain images
    // in the viewport too.
    Weak<Object> viewport;
    Weak<Text> textLabel;
    Weak<Text> placeholder;
    Weak<Image> caret;
    Weak<Image> selection;
    Weak<Button> clearButton;
    // Seconds the caret shows, then hides, while the field has the focus.
    double blinkPeriod = 0.5;

    // Every change of the text, typed or set, with the new text.
    ValueEvent<std::string> onValueChanged;
    Event onSubmit;
    Event onCancel;

    // A field under `parent` named `name` with its parts: a viewport inset by `padding`, a
    // label of `fontSize`, a placeholder of `placeholderText`, the caret, the selection and a
    // clear button ("×") at the right. The caller places the returned field's object.
    static TextField& Create(Object& parent, std::string name, std::string placeholderText, float fontSize = 32,
                             float padding = 20);

    const std::string& GetText() const { return _buffer.Text(); }
    // Raises onValueChanged when the (cleaned) text differs. The caret goes to the end.
    void SetText(std::string_view text);
    const TextEditBuffer& Buffer() const { return _buffer; }
    TextEditBuffer& Buffer() { return _buffer; }

    void Focus();
    bool IsFocused() const;

    void Start() override;
    void Update() override;
    // It shows what typing, the clipboard and code put into it, which other work does.
    bool NeedsFrames() const override { return false; }
    void OnDisable() override;

    void OnPointerClick(const PointerEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    bool OnKey(const KeyEvent& key) override;
    void OnTextInput(std::string_view text) override;

    // The caret's x in the label's own units from the label's left edge, per cluster boundary:
    // how the caret is placed, for tests. Empty without fonts.
    std::vector<std::pair<std::size_t, float>> CaretPositions();

private:
    void Edited(bool changed);
    void Refresh();
    float CaretX(std::size_t offset);

    TextEditBuffer _buffer;
    bool _focused = false;
    double _blinkStart = 0;
    float _scroll = 0;
    // The caret positions of the text as last shaped.
    std::string _positionsText;
    std::vector<std::pair<std::size_t, float>> _positions;
    float _textWidth = 0;
    bool _rightToLeft = false;
};

}  // namespace engine::ui
