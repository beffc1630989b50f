/*
 * A routine that runs between enable and disable turns the object in steps, while the angle lives
 * in a field and so outlasts the routine.
 */
#include "app/ui/LoadIconRotator.h"

#include "engine/core/Awaitables.h"
#include "engine/core/Object.h"

void LoadIconRotator::OnCreate() { currentRotation = {0, 0, GetObject().Rect().localRotation}; }

void LoadIconRotator::OnEnable() { StartRoutine(RotatorCorutine()); }

void LoadIconRotator::OnDisable() { StopAllRoutines(); }

engine::Routine LoadIconRotator::RotatorCorutine() {
    for (;;) {
        co_await engine::WaitSeconds{rotateDelay};
        // The angle is not wrapped: twelve steps from 0 reach -360.
        currentRotation.z -= 30;
        GetObject().Rect().localRotation = currentRotation.z;
    }
}
