#pragma once

#include "engine/gfx/InputEvent.h"

#include <cstdint>
#include <vector>

namespace engine::gfx {

// Folds mouse and touch input into the one pointer path of InputEvent: the left mouse button
// or the first finger down owns the pointer until it lifts; other fingers, and the mouse while
// a finger is down, are ignored. Positions are already in frame pixels.
class PointerTracker {
public:
    void MouseDown(float x, float y, std::vector<InputEvent>& out);
    void MouseMove(float x, float y, std::vector<InputEvent>& out);
    void MouseUp(float x, float y, std::vector<InputEvent>& out);
    void FingerDown(std::int64_t finger, float x, float y, std::vector<InputEvent>& out);
    void FingerMove(std::int64_t finger, float x, float y, std::vector<InputEvent>& out);
    void FingerUp(std::int64_t finger, float x, float y, std::vector<InputEvent>& out);

    bool IsDown() const { return _owner != Owner::None; }

private:
    enum class Owner { None, Mouse, Finger };
    Owner _owner = Owner::None;
    std::int64_t _finger = 0;
};

}  // namespace engine::gfx
