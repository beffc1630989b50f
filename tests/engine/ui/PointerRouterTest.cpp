/*
 * Drives the pointer router with injected presses, moves, releases and wheel turns, and checks
 * which button, if any, is clicked. Injected events wait until the next frame, which finds the
 * target under the pointer and passes the press up to a button or a drag to a scroll view. Buttons
 * note their names in a shared list, so the tests compare the order of clicks as well as their
 * number.
 */
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/BoxCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/ScrollRect.h"

namespace engine::ui::test {
namespace {

// Positions are in canvas units with y growing upwards; the canvas is 720 x 1280.
class PointerRouterTest : public UiTest {
protected:
    std::vector<std::string> clicks;

    // The rect is relative to the parent. The listener keeps its own copy of the name, because the
    // parameter is a reference that may be gone when the click comes.
    Button& MakeButton(Object& parent, const std::string& name, Rect r) {
        Object& o = Box(parent, name, r);
        o.AddComponent<Image>();
        Button& b = o.AddComponent<Button>();
        b.onClick.AddListener([this, name] { clicks.push_back(name); });
        return b;
    }
    // All three events are queued before one frame runs, so a whole press and release is handled
    // in a single frame.
    void Tap(Vec2 p, Vec2 release) {
        ui.Pointer().InjectPointerDown(p);
        ui.Pointer().InjectPointerMove(release);
        ui.Pointer().InjectPointerUp(release);
        Frame();
    }
    void Tap(Vec2 p) { Tap(p, p); }
};

TEST_F(PointerRouterTest, TapGoesToTheTopmostTargetAndBubblesToItsButton) {
    MakeButton(canvasObject, "Below", {100, 100, 200, 200});
    Button& above = MakeButton(canvasObject, "Above", {150, 150, 200, 200});
    // A decoration on the upper button takes the hit; the press climbs to the button.
    Box(above.GetObject(), "Icon", {10, 10, 50, 50}).AddComponent<Image>();
    Frame();

    // The first point lies in the icon, the second only in the lower button, as the upper one
    // starts at 150, and the third hits neither, so two clicks remain.
    Tap({170, 170});
    Tap({120, 120});
    Tap({600, 600});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Above", "Below"}));
    // The raycast reports the object actually hit, not the button that the press climbs to.
    EXPECT_EQ(ui.Raycast({165, 165}), above.GetObject().Find("Icon"));
}

TEST_F(PointerRouterTest, FrameEventsFromTheContextTakeTheSamePath) {
    MakeButton(canvasObject, "Button", {100, 100, 200, 80});
    gfx::InputEvent down;
    down.kind = gfx::InputEventKind::PointerDown;
    down.x = 150;
    // This is canvas y = 120, inside the button's span of 100 to 180.
    down.y = 1280 - 120;  // frame pixels count from the top
    gfx::InputEvent up = down;
    up.kind = gfx::InputEventKind::PointerUp;
    ui.Pointer().Inject(down);
    ui.Pointer().Inject(up);
    EXPECT_TRUE(clicks.empty()) << "handled at the input stage";
    Frame();
    EXPECT_EQ(clicks, (std::vector<std::string>{"Button"}));
}

TEST_F(PointerRouterTest, MovementWithinTheThresholdIsStillATapAndBeyondItIsNot) {
    Button& button = MakeButton(canvasObject, "Button", {100, 100, 300, 300});
    // 9 units still count as a tap and 15 do not. Every point stays inside the button, so only the
    // distance can decide.
    Tap({200, 200}, {209, 200});
    EXPECT_EQ(clicks.size(), 1u);
    ui.Pointer().InjectPointerDown({200, 200});
    ui.Pointer().InjectPointerMove({200, 215});
    Frame();
    EXPECT_FALSE(button.IsPressed()) << "the drag cancelled the press";
    // Returning to the starting point does not revive the press: the release lands on the button,
    // yet the count stays at 1.
    ui.Pointer().InjectPointerMove({200, 200});
    ui.Pointer().InjectPointerUp({200, 200});
    Frame();
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(PointerRouterTest, HitsRespectTheScrollViewportAndCanvasGroups) {
    MakeButton(canvasObject, "Behind", {0, 0, 720, 1280});
    Object& view = Box(canvasObject, "View", {100, 100, 300, 300});
    view.AddComponent<ScrollRect>();
    Object& content = Box(view, "Content", {0, 0, 300, 1000});
    view.GetComponent<ScrollRect>()->SetContent(&content);
    // In canvas terms the card spans y 350 to 450, while the view ends at 400.
    MakeButton(content, "Card", {0, 250, 100, 100});  // its upper part sticks out of the view
    Frame();

    // Both points lie on the card, but 420 is above the view's top edge, so that tap falls through
    // to the button behind.
    Tap({150, 370});
    Tap({150, 420});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Card", "Behind"}));

    clicks.clear();
    // The group sits on the view, and its setting reaches the card further down: the point that
    // hit the card before now goes through.
    view.AddComponent<CanvasGroup>().blocksRaycasts = false;
    Tap({150, 370});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Behind"}));
}

TEST_F(PointerRouterTest, DragFromACardScrollsTheViewInsteadOfClicking) {
    Object& view = Box(canvasObject, "View", {0, 0, 720, 1280});
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    scroll.horizontal = false;
    // Without inertia the content stays where the release leaves it, which the exact positions
    // below need.
    scroll.inertia = false;
    Object& content = view.CreateChild("Content");
    content.Rect().anchorMin = {0, 1};
    content.Rect().anchorMax = {1, 1};
    content.Rect().pivot = {0.5f, 1};
    content.Rect().sizeDelta = {0, 4000};
    scroll.SetContent(&content);
    // A hit volume with nothing drawn takes presses as a graphic does.
    Object& cardObject = content.CreateChild("Card");
    cardObject.Rect().anchorMin = cardObject.Rect().anchorMax = cardObject.Rect().pivot = {0, 1};
    cardObject.Rect().sizeDelta = {720, 400};
    cardObject.AddComponent<BoxCollider>();
    Button& card = cardObject.AddComponent<Button>();
    card.onClick.AddListener([this] { clicks.push_back("Card"); });
    Frame();

    ui.Pointer().InjectPointerDown({360, 1100});
    // The first 30 units get past the threshold and only start the drag. The content follows the
    // next 200, from 1130 to 1330, hence 200 and not 230.
    ui.Pointer().InjectPointerMove({360, 1130});
    ui.Pointer().InjectPointerMove({360, 1330});
    Frame();
    // The card is still the object that was pressed although its button has let go of the press.
    EXPECT_EQ(ui.Pointer().PressedObject(), &cardObject);
    EXPECT_FALSE(card.IsPressed());
    EXPECT_TRUE(ui.Pointer().IsDragging());
    EXPECT_FLOAT_EQ(content.Rect().anchoredPosition.y, 200) << "from where the drag began";
    ui.Pointer().InjectPointerUp({360, 1330});
    Frame();
    EXPECT_TRUE(clicks.empty());

    // The wheel scrolls the view under the pointer: notches towards the user show what is
    // below, away from the user what is above.
    ui.Pointer().InjectWheel({360, 600}, {0, -2});
    Frame();
    // The wheel adds to the 200 left by the drag. The card has moved up to 1080 by now, so the
    // view gets the wheel with no card under the pointer.
    EXPECT_FLOAT_EQ(content.Rect().anchoredPosition.y, 200 + 2 * scroll.scrollSensitivity);
    ui.Pointer().InjectWheel({360, 600}, {0, 100});
    Frame();
    EXPECT_FLOAT_EQ(content.Rect().anchoredPosition.y, 0) << "the wheel stops at the edge";
}

}  // namespace
}  // namespace engine::ui::test
