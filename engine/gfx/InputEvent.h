#pragma once

#include <string>

namespace engine::gfx {

enum class InputEventKind {
    PointerDown,
    PointerMove,
    PointerUp,
    Wheel,
    Quit,
    Resized,
    // A key went down (or repeats while held): see key and modifiers.
    Key,
    // Committed text from the keyboard or an input method: see text.
    TextInput,
};

// The keys the app acts on. Back is the system's back action (Android's back button, a
// mouse's back button); everything else the keyboard has arrives as Other.
enum class Key {
    Other,
    Backspace,
    Delete,
    Enter,
    Escape,
    Tab,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Back,
    // Letters for the control shortcuts (select all, copy, paste).
    A,
    C,
    V,
    X,
};

enum KeyModifier : unsigned {
    NoModifier = 0,
    ShiftModifier = 1,
    ControlModifier = 2,
    AltModifier = 4,
};

// Mouse and touch arrive on one pointer path: the left mouse button and the first finger down
// are the pointer (further fingers are ignored until it lifts). Positions are in frame pixels,
// origin top-left. PointerMove comes with the pointer up as well as down (see pressed).
// Keys and text go to the UI's keyboard focus instead.
struct InputEvent {
    InputEventKind kind = InputEventKind::PointerMove;
    float x = 0;
    float y = 0;
    // PointerMove: whether the pointer is down.
    bool pressed = false;
    // Wheel: scroll amount in notches, positive away from the user (up) and to the right.
    float wheelX = 0;
    float wheelY = 0;
    // Resized: the new frame size in pixels.
    int width = 0;
    int height = 0;
    // Key: which key, and the KeyModifier bits held with it.
    Key key = Key::Other;
    unsigned modifiers = NoModifier;
    // TextInput: the text, UTF-8 as it came (it may be invalid when it was pasted from outside).
    std::string text;
};

}  // namespace engine::gfx
