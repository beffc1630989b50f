/*
 * Runs tweens on a panel frame by frame and compares position, scale and alpha with values worked
 * out from elapsed time. The fixture defines two triggers, "Show" and "Hide", and counts
 * onFinished calls, so each test can tell a completed trigger from an interrupted one. A frame is
 * a sixtieth of a second, which makes 15 frames the full length of "Show".
 */
#include <stdexcept>

#include "UiTestSupport.h"
#include "engine/ui/Animator.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"

namespace engine::ui::test {
namespace {

class AnimatorTest : public UiTest {
protected:
    // Members are built in declaration order, so the panel must stay above the animator that is
    // added to it.
    Object& panel = Box(canvasObject, "Panel", {0, 0, 100, 100});
    Animator& animator = panel.AddComponent<Animator>();
    int finished = 0;

    void SetUp() override {
        // A tween lists its end, optional start, duration, delay and easing. The alpha tween waits
        // 0.15 s and runs 0.1 s, so it ends at 0.25 s together with the other two.
        animator.AddTrigger("Show",
                            {Tween{TweenProperty::AnchoredPosition, {0, 300}, std::nullopt, 0.25, 0, Ease::Linear},
                             Tween{TweenProperty::Scale, {2, 2}, Vec2{0, 0}, 0.25, 0, Ease::OutQuad},
                             Tween{TweenProperty::Alpha, {0.5f, 0}, std::nullopt, 0.1, 0.15, Ease::Linear}});
        animator.AddTrigger("Hide",
                            {Tween{TweenProperty::AnchoredPosition, {0, 0}, std::nullopt, 0.5, 0, Ease::Linear}});
        animator.onFinished.AddListener([this] { ++finished; });
        Frame();
    }
};

TEST_F(AnimatorTest, TriggerTweensFromTheCurrentValuesToTheirEndOnTheClock) {
    panel.AddComponent<CanvasGroup>();
    animator.SetTrigger("Show");
    // A named start applies at once.
    ExpectNear(panel.Rect().localScale, {0, 0});
    Frame(6);  // 0.1 s since the trigger's frame
    // After 0.1 s of 0.25 s a linear tween is 40% done: 300 * 0.4 = 120.
    ExpectNear(panel.Rect().anchoredPosition, {0, 300 * 0.1f / 0.25f}, 1e-2f);
    EXPECT_TRUE(animator.IsPlaying());
    EXPECT_FLOAT_EQ(panel.GetComponent<CanvasGroup>()->alpha, 1) << "delayed";

    Frame(9);  // 0.25 s
    EXPECT_FALSE(animator.IsPlaying());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(animator.State(), "Show");
    ExpectNear(panel.Rect().anchoredPosition, {0, 300});
    ExpectNear(panel.Rect().localScale, {2, 2});
    EXPECT_FLOAT_EQ(panel.GetComponent<CanvasGroup>()->alpha, 0.5f);
    // Further frames after the end must not raise onFinished again.
    Frame(10);
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimatorTest, ANewTriggerTakesOverFromWhereTheOldOneIs) {
    animator.SetTrigger("Show");
    Frame(7);
    float y = panel.Rect().anchoredPosition.y;
    animator.SetTrigger("Hide");
    Frame(1);
    EXPECT_LT(panel.Rect().anchoredPosition.y, y);
    // Seven frames bring y to about 140. One frame of the 0.5 s "Hide" takes off a thirtieth,
    // leaving about 135, which lies between 126 and 140; a jump to either end would miss that
    // range.
    EXPECT_GT(panel.Rect().anchoredPosition.y, y * 0.9f);
    animator.Finish();
    EXPECT_EQ(finished, 1) << "the interrupted trigger does not finish";
    ExpectNear(panel.Rect().anchoredPosition, {0, 0});
}

TEST_F(AnimatorTest, AlphaGoesToTheGraphicWithoutAGroupAndHiddenObjectsWait) {
    panel.AddComponent<Image>();
    animator.SetTrigger("Show");
    canvasObject.SetActive(false);
    // Sixty frames are a full second, four times the length of "Show", yet time spent hidden does
    // not count. The 16 frames after reactivation then cover the whole 0.25 s.
    Frame(60);
    EXPECT_TRUE(animator.IsPlaying());
    canvasObject.SetActive(true);
    Frame(16);
    EXPECT_FLOAT_EQ(panel.GetComponent<Image>()->color.a, 0.5f);
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimatorTest, UnknownTriggerIsRefused) {
    EXPECT_THROW(animator.SetTrigger("Spin"), std::invalid_argument);
    EXPECT_FALSE(animator.IsPlaying());
}

}  // namespace
}  // namespace engine::ui::test
