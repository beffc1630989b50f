#pragma once

#include <string_view>

#include "engine/gfx/InputEvent.h"

// The vocabulary of the keyboard path: what a control implements to take the keyboard focus.
// The router finds it with dynamic_cast, like the pointer handlers.
namespace engine::ui {

struct KeyEvent {
    gfx::Key key = gfx::Key::Other;
    unsigned modifiers = gfx::NoModifier;

    bool Shift() const { return (modifiers & gfx::ShiftModifier) != 0; }
    bool Control() const { return (modifiers & gfx::ControlModifier) != 0; }
    bool Alt() const { return (modifiers & gfx::AltModifier) != 0; }
};

// A control that can hold the keyboard focus: keys and committed text go to it while it does.
class KeyboardHandler {
public:
    virtual ~KeyboardHandler() = default;
    virtual void OnFocusGained() {}
    // The focus moved elsewhere, was cleared, or the control's object went away or was hidden.
    virtual void OnFocusLost() {}
    // True when the control acted on the key; the others go on to KeyboardRouter::onKey.
    virtual bool OnKey(const KeyEvent&) { return false; }
    // Text as it came from the keyboard, an input method or the scripted user (UTF-8, which may
    // be invalid when it was pasted from outside).
    virtual void OnTextInput(std::string_view) {}
};

}  // namespace engine::ui
