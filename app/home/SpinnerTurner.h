#pragma once

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}

// Turns the loading spinners that are in use. One behaviour turns them all, so that a grid of
// thousands of cards, each with its own spinner, costs per frame only the spinners that wait
// for a picture, not a behaviour per card.
class SpinnerTurner : public engine::Behaviour {
public:
    // Degrees a second, clockwise.
    float degreesPerSecond = 300;

    // Starts or stops turning a spinner; a destroyed one drops out by itself.
    static void Add(engine::Object& spinner);
    static void Remove(engine::Object& spinner);
    static size_t TurningCount();

    void Update() override;
    // Frames come while a spinner of this engine is shown.
    bool NeedsFrames() const override;

private:
    static std::vector<engine::Weak<engine::Object>>& Spinners();
};
