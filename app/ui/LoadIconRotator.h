#pragma once

#include "app/ui/Vector3.h"
#include "engine/core/Behaviour.h"

// A loading spinner that turns 30 degrees clockwise every rotateDelay seconds of game time
// while its object is shown. The first step comes one delay after it is shown, and a spinner
// shown again goes on from the angle it stopped at.
class LoadIconRotator : public engine::Behaviour {
public:
    // Seconds between two steps (scene).
    float rotateDelay = 0.05f;
    // Euler angles in degrees; taken from the object's rotation when created.
    Vector3 currentRotation;

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

    engine::Routine RotatorCorutine();
};
