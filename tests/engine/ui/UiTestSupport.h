#pragma once

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui::test {

inline EngineOptions ManualClock() {
    EngineOptions options;
    options.clock = ClockKind::Manual;
    options.workerThreads = 1;
    return options;
}

// An engine on the manual clock with the UI installed on a 720 x 1280 screen (the reference
// size, so canvas units are screen pixels) and one canvas.
class UiTest : public testing::Test {
protected:
    Engine engine{ManualClock()};
    UiSystem& ui = UiSystem::Install(engine, Options());
    Object& canvasObject = engine.CreateObject("Canvas");
    Canvas& canvas = canvasObject.AddComponent<Canvas>();

    static UiSystemOptions Options() {
        UiSystemOptions options;
        options.screenWidth = 720;
        options.screenHeight = 1280;
        return options;
    }

    void Frame(int count = 1) { engine.StepFrames(count); }

    // A child with its lower-left corner at (x, y) of the parent's lower-left corner.
    static Object& Box(Object& parent, std::string name, Rect r) {
        Object& o = parent.CreateChild(std::move(name));
        o.Rect().anchorMin = {0, 0};
        o.Rect().anchorMax = {0, 0};
        o.Rect().pivot = {0, 0};
        o.Rect().anchoredPosition = {r.x, r.y};
        o.Rect().sizeDelta = {r.width, r.height};
        return o;
    }

    static Vec2 Center(const Object& o) { return o.Rect().WorldBounds().Center(); }
};

inline void ExpectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

}  // namespace engine::ui::test
