#pragma once

namespace engine::gfx {

enum class InputEventKind {
    PointerDown,
    PointerMove,
    PointerUp,
    Wheel,
    Quit,
    Resized,
};

// Mouse and touch arrive on one pointer path: the left mouse button and the first finger down
// are the pointer (further fingers are ignored until it lifts). Positions are in frame pixels,
// origin top-left. PointerMove comes with the pointer up as well as down (see pressed).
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
};

}
