/*
 * Checks the timing of a spinner that turns by 30 degrees once per rotateDelay, by stepping exact
 * numbers of frames and reading its angle. The angle shows both on the object and in
 * currentRotation.z, and hiding the spinner stops the turning but keeps the angle.
 */
#include <gtest/gtest.h>

#include "app/ui/LoadIconRotator.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"

namespace {

engine::EngineOptions ManualClock() {
    engine::EngineOptions options;
    options.clock = engine::ClockKind::Manual;
    options.workerThreads = 1;
    return options;
}

// Frames of 1/64 s, so that delays of whole sixteenths land exactly on frames.
constexpr double kFrame = 1.0 / 64;

class LoadIconRotatorTest : public testing::Test {
protected:
    engine::Engine engine{ManualClock()};
    engine::Object& spinner = engine.CreateObject("Spinner");

    float Angle() const { return spinner.Rect().localRotation; }
    // As a scene makes it: settings first, then the object is shown, which creates the rotator.
    LoadIconRotator& Spinner(float rotation, float delay) {
        spinner.SetActive(false);
        auto& rotator = spinner.AddComponent<LoadIconRotator>();
        rotator.rotateDelay = delay;
        spinner.Rect().localRotation = rotation;
        spinner.SetActive(true);
        return rotator;
    }
    void Frames(int count) { engine.StepFrames(count, kFrame); }
};

TEST_F(LoadIconRotatorTest, FirstStepComesOneDelayAfterActivationAndTurnsClockwise) {
    auto& rotator = Spinner(10, 0.25f);
    EXPECT_EQ(rotator.currentRotation, (Vector3{0, 0, 10}));

    // A delay of 0.25 s is 16 frames of 1/64 s, so frame 15 still shows 10, frame 16 shows 10 - 30
    // = -20 and frame 32 shows -50.
    Frames(15);
    EXPECT_FLOAT_EQ(Angle(), 10) << "no step before one delay has passed";
    Frames(1);
    EXPECT_FLOAT_EQ(Angle(), -20);
    EXPECT_FLOAT_EQ(rotator.currentRotation.z, -20);
    Frames(16);
    EXPECT_FLOAT_EQ(Angle(), -50);
}

TEST_F(LoadIconRotatorTest, DefaultDelayMakesTwentyStepsASecondAtSixtyFrames) {
    auto& rotator = spinner.AddComponent<LoadIconRotator>();
    engine.StepFrames(60);
    // Twenty steps of -30 in 60 frames give -600; the value keeps growing and is not wrapped into
    // a single turn.
    EXPECT_FLOAT_EQ(rotator.currentRotation.z, -600);
}

TEST_F(LoadIconRotatorTest, ShownAgainResumesFromItsAngleAfterAFullDelay) {
    auto& rotator = Spinner(0, 0.25f);
    // Two full delays give -60, and the last 8 frames are half of a third; if they still counted
    // later, the next turn would come 8 frames after showing, not 16.
    Frames(16 * 2 + 8);
    ASSERT_FLOAT_EQ(Angle(), -60);

    spinner.SetActive(false);
    Frames(100);
    EXPECT_FLOAT_EQ(Angle(), -60) << "a hidden spinner does not turn";

    spinner.SetActive(true);
    Frames(15);
    EXPECT_FLOAT_EQ(Angle(), -60) << "the half-spent delay before hiding does not carry over";
    Frames(1);
    EXPECT_FLOAT_EQ(Angle(), -90);
    EXPECT_FLOAT_EQ(rotator.currentRotation.z, -90);
}

}  // namespace
