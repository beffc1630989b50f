#include <cmath>
#include <vector>

#include "UiTestSupport.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/ScrollRect.h"

namespace engine::ui::test {
namespace {

// A full-screen vertical scroll view over 4000 units of content hung from its top edge, so
// the content's y runs from 0 (top shown) to 2720 (bottom shown).
class ScrollRectTest : public UiTest {
protected:
    Object& view = Box(canvasObject, "View", {0, 0, 720, 1280});
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    Object& content = view.CreateChild("Content");
    std::vector<Vec2> changes;

    void SetUp() override {
        scroll.horizontal = false;
        content.Rect().anchorMin = {0, 1};
        content.Rect().anchorMax = {1, 1};
        content.Rect().pivot = {0.5f, 1};
        content.Rect().sizeDelta = {0, 4000};
        scroll.SetContent(&content);
        scroll.onValueChanged.AddListener([this](const Vec2& v) { changes.push_back(v); });
        Frame();
    }
    float Y() const { return content.Rect().anchoredPosition.y; }
    // Presses at y = 600 and moves by `step` a frame, `frames` times, then lets go.
    void Drag(float step, int frames) {
        ui.Pointer().InjectPointerDown({360, 600});
        Frame();
        for (int i = 1; i <= frames; ++i) {
            ui.Pointer().InjectPointerMove({360, 600 + step * static_cast<float>(i)});
            Frame();
        }
        ui.Pointer().InjectPointerUp({360, 600 + step * static_cast<float>(frames)});
        Frame();
    }
    // Frames until nothing is reported for half a second.
    int FramesUntilQuiet() {
        int frames = 0, quiet = 0;
        size_t seen = changes.size();
        while (quiet < 30 && frames < 60 * 20) {
            Frame();
            ++frames;
            quiet = changes.size() == seen ? quiet + 1 : 0;
            seen = changes.size();
        }
        return frames - quiet;
    }
};

TEST_F(ScrollRectTest, DragReportsEveryFrameAndInertiaCarriesOnThenStops) {
    Drag(30, 5);
    // The threshold is passed by the second move; the content follows from there.
    EXPECT_GE(changes.size(), 4u);
    float afterDrag = Y();
    EXPECT_GT(afterDrag, 90);
    EXPECT_GT(scroll.Velocity().y, 0);

    size_t before = changes.size();
    int moving = FramesUntilQuiet();
    EXPECT_GT(moving, 10);
    EXPECT_GT(changes.size(), before + 10);
    EXPECT_GT(Y(), afterDrag + 50);
    EXPECT_EQ(scroll.Velocity().y, 0);
    EXPECT_FLOAT_EQ(changes.back().y, 1 - Y() / 2720);
}

TEST_F(ScrollRectTest, ElasticEdgeStretchesLessThanTheDragAndReturnsToTheEdge) {
    scroll.inertia = false;
    Drag(-40, 10);  // pulls the top of the content down, past its edge
    EXPECT_LT(Y(), 0);
    EXPECT_GT(Y(), -(400 - 40)) << "rubber band: less than the finger moved";

    size_t before = changes.size();
    int frames = FramesUntilQuiet();
    EXPECT_GT(changes.size(), before + 2) << "the return is reported as it goes";
    EXPECT_LT(frames, 60);
    EXPECT_NEAR(Y(), 0, 1e-3f);
}

TEST_F(ScrollRectTest, ClampedContentNeverPassesItsEdge) {
    scroll.movementType = MovementType::Clamped;
    Drag(-40, 10);
    EXPECT_EQ(Y(), 0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ScrollRectTest, PositionsSetByCodeAreReported) {
    scroll.SetVerticalNormalizedPosition(0);
    ASSERT_EQ(changes.size(), 1u) << "at once";
    EXPECT_FLOAT_EQ(Y(), 2720);
    EXPECT_FLOAT_EQ(changes.back().y, 0);
    Frame();
    EXPECT_EQ(changes.size(), 1u) << "and only once";

    content.Rect().anchoredPosition.y = 680;
    Frame();
    ASSERT_EQ(changes.size(), 2u) << "a direct write is seen at the layout stage";
    EXPECT_FLOAT_EQ(changes.back().y, 0.75f);
    EXPECT_FLOAT_EQ(scroll.VerticalNormalizedPosition(), 0.75f);

    // Writing past the edge: the elastic return brings it back, and reports that too.
    content.Rect().anchoredPosition.y = 3000;
    FramesUntilQuiet();
    EXPECT_FLOAT_EQ(Y(), 2720);
    EXPECT_FLOAT_EQ(changes.back().y, 0);
}

}  // namespace
}  // namespace engine::ui::test
