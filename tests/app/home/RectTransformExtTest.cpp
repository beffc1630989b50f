/*
 * Checks how many corners of a UI rect lie on the screen and how the two visibility tests follow
 * from that count. The fixture builds a canvas and a camera and runs one frame before RectAt
 * places rects by their lower-left corner in pixels.
 */
#include <gtest/gtest.h>

#include "app/home/RectTransformExt.h"
#include "engine/core/Object.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

namespace {

engine::RuntimeOptions NoDrawing() {
    engine::RuntimeOptions options;
    options.noGraphics = true;
    return options;
}

}  // namespace

class RectTransformExtTest : public ::testing::Test {
protected:
    // Must come first, since the members below are initialised from it in this order.
    TestRuntime t{NoDrawing()};
    engine::Engine& engine = t.Engine();
    engine::Object& canvas = engine.CreateObject("Canvas");
    engine::ui::Camera* camera = nullptr;

    void SetUp() override {
        canvas.AddComponent<engine::ui::Canvas>();
        camera = &engine.CreateObject("Main Camera").AddComponent<engine::ui::Camera>();
        engine.StepFrames(1);
    }
    // A rect whose lower-left corner sits at (x, y) in screen pixels.
    engine::Object& RectAt(float x, float y, float width, float height) {
        engine::Object& o = canvas.CreateChild("Rect");
        auto& r = o.Rect();
        // With both anchors and the pivot at the lower left, the position is that corner and
        // sizeDelta is the full size.
        r.anchorMin = r.anchorMax = r.pivot = {0, 0};
        r.anchoredPosition = {x, y};
        r.sizeDelta = {width, height};
        return o;
    }
};

TEST_F(RectTransformExtTest, CornersCountOnTheHalfOpenScreenRectangle) {
    // Must equal the screen size the runtime starts with.
    const float w = 720, h = 1280;
    struct Case {
        const char* what;
        float x, y, width, height;
        int corners;
    };
    // A rect at x = 670 with width 50 has its right corners at 720, which is already off, so two
    // count. The oversized rect has corners at -10 and 730 across, so it counts none although it
    // covers the whole screen.
    for (const Case& c : {
             Case{"inside", 100, 100, 50, 50, 4},
             Case{"left edge at x = 0 is on", 0, 100, 50, 50, 4},
             Case{"bottom edge at y = 0 is on", 100, 0, 50, 50, 4},
             Case{"right edge at x = width is off", w - 50, 100, 50, 50, 2},
             Case{"top edge at y = height is off", 100, h - 50, 50, 50, 2},
             Case{"one corner on", -25, -25, 50, 50, 1},
             Case{"wholly off", w + 10, 100, 50, 50, 0},
             Case{"larger than the screen with no corner on it", -10, -10, w + 20, h + 20, 0},
         }) {
        SCOPED_TRACE(c.what);
        engine::Object& rect = RectAt(c.x, c.y, c.width, c.height);
        EXPECT_EQ(RectTransformExt::CntScreenCorners(rect, camera), c.corners);
        // A null camera must give the same count.
        EXPECT_EQ(RectTransformExt::CntScreenCorners(rect, nullptr), c.corners);
        EXPECT_EQ(RectTransformExt::IsAnyCrnrVisible(rect, camera), c.corners > 0);
        EXPECT_EQ(RectTransformExt::IsAllCrnrsVisible(rect, camera), c.corners == 4);
    }
}

TEST_F(RectTransformExtTest, AnInactiveRectIsNotVisibleWhereverItsCornersLie) {
    engine::Object& rect = RectAt(100, 100, 50, 50);
    // The parent is switched off, not the rect itself. The corner count ignores this; both
    // visibility tests respect it.
    canvas.SetActive(false);
    EXPECT_EQ(RectTransformExt::CntScreenCorners(rect, camera), 4);
    EXPECT_FALSE(RectTransformExt::IsAnyCrnrVisible(rect, camera));
    EXPECT_FALSE(RectTransformExt::IsAllCrnrsVisible(rect, camera));
}
