// What the UI asks of the frame loop between frames (UiSystem::NextDueNanos, one of the
// engine's due sources): frames while something moves, none once the screen is still.
#include "UiTestSupport.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/ScrollRect.h"

namespace engine::ui::test {
namespace {

class UiFramesDueTest : public UiTest {
protected:
    Object& view = Box(canvasObject, "View", {0, 0, 720, 1280});
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    Object& content = view.CreateChild("Content");
    Object& panel = Box(content, "Panel", {0, 0, 100, 100});
    Animator& animator = panel.AddComponent<Animator>();

    void SetUp() override {
        scroll.horizontal = false;
        content.Rect().anchorMin = {0, 1};
        content.Rect().anchorMax = {1, 1};
        content.Rect().pivot = {0.5f, 1};
        content.Rect().sizeDelta = {0, 4000};
        scroll.SetContent(&content);
        panel.AddComponent<Image>();
        animator.AddTrigger("Show",
                            {Tween{TweenProperty::AnchoredPosition, {0, 300}, std::nullopt, 0.25, 0, Ease::Linear}});
    }
    bool WantsFrame() const { return engine.NextDueNanos() <= engine.TimeNanos(); }
    // Frames until the engine asks for none (a bound keeps a fault from looping).
    int FramesUntilStill() {
        int frames = 0;
        while (WantsFrame() && frames < 60 * 30) {
            Frame();
            ++frames;
        }
        return frames;
    }
};

TEST_F(UiFramesDueTest, TheScreenSettlesThenNothingIsDue) {
    // The first frames lay out and draw; one more finds nothing changed.
    EXPECT_TRUE(WantsFrame());
    EXPECT_LE(FramesUntilStill(), 3);
    EXPECT_EQ(engine.NextDueNanos(), Engine::NeverDue);
    // A change made between frames (code, a redraw) asks for a frame, and the screen settles again.
    panel.GetComponent<Image>()->color.a = 0.5f;
    ui.RequestRedraw();
    EXPECT_TRUE(WantsFrame());
    EXPECT_LE(FramesUntilStill(), 2);
}

TEST_F(UiFramesDueTest, AnAnimationKeepsFramesComingUntilItEnds) {
    FramesUntilStill();
    animator.SetTrigger("Show");
    // 0.25 s at 60 frames a second, and the frame after the last change.
    int frames = FramesUntilStill();
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 18);
    EXPECT_FALSE(animator.IsPlaying());
    ExpectNear(panel.Rect().anchoredPosition, {0, 300});
}

TEST_F(UiFramesDueTest, ADragAndTheInertiaAfterItKeepFramesComing) {
    FramesUntilStill();
    ui.Pointer().InjectPointerDown({360, 600});
    EXPECT_TRUE(WantsFrame()) << "input waits to be routed";
    Frame();
    for (int i = 1; i <= 5; ++i) {
        ui.Pointer().InjectPointerMove({360, 600 + 30.0f * static_cast<float>(i)});
        Frame();
    }
    // A finger held still still drags: frames go on, so the measured speed decays as it would.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(WantsFrame()) << "held frame " << i;
        Frame();
    }
    ui.Pointer().InjectPointerUp({360, 750});
    Frame();
    ASSERT_GT(scroll.Velocity().y, 0);
    const float released = content.Rect().anchoredPosition.y;
    int frames = FramesUntilStill();
    EXPECT_GT(frames, 10) << "inertia carried on";
    EXPECT_EQ(scroll.Velocity().y, 0);
    EXPECT_GT(content.Rect().anchoredPosition.y, released);
}

}  // namespace
}  // namespace engine::ui::test
