/*
 * Exercises a button through both of its entrances, a direct Click call and an injected pointer
 * press and release, and checks who is called and how the graphic is tinted. The fixture puts an
 * image and a button on one object and gives tests a shared log of calls, which listeners append
 * to. Pointer input is followed by a frame before its effect is checked.
 */
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerRouter.h"

namespace engine::ui::test {
namespace {

class ButtonTest : public UiTest {
protected:
    Object& buttonObject = Box(canvasObject, "Button", {100, 100, 200, 80});
    Image& image = buttonObject.AddComponent<Image>();
    Button& button = buttonObject.AddComponent<Button>();
    std::vector<std::string> calls;

    // The point lies inside the button, which spans x 100 to 300 and y 100 to 180. Press and
    // release are both injected before the single frame, so one frame has to handle a whole tap.
    void Tap() {
        ui.Pointer().InjectPointerDown({150, 120});
        ui.Pointer().InjectPointerUp({150, 120});
        Frame();
    }
};

TEST_F(ButtonTest, RemoveAllListenersKeepsTheScenesListeners) {
    button.onClick.AddPersistentListener([&] { calls.push_back("scene"); });
    button.onClick.AddListener([&] { calls.push_back("code"); });
    Tap();
    EXPECT_EQ(calls, (std::vector<std::string>{"scene", "code"}));

    // Only the listener added with AddListener goes; the persistent one stays, so the count ends
    // at 1.
    button.onClick.RemoveAllListeners();
    calls.clear();
    button.Click();
    EXPECT_EQ(calls, (std::vector<std::string>{"scene"}));
    EXPECT_EQ(button.onClick.ListenerCount(), 1u);
}

TEST_F(ButtonTest, ClickDoesNothingWhenTheButtonCannotBeUsed) {
    button.onClick.AddListener([&] { calls.push_back("click"); });
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
    };
    // The group sits on the canvas object, an ancestor of the button, so its case shows that the
    // setting reaches down the tree.
    CanvasGroup& group = canvasObject.AddComponent<CanvasGroup>();
    const Case cases[] = {
        {"not interactable", [&] { button.interactable = false; }, [&] { button.interactable = true; }},
        {"group not interactable", [&] { group.interactable = false; }, [&] { group.interactable = true; }},
        {"parent hidden", [&] { canvasObject.SetActive(false); }, [&] { canvasObject.SetActive(true); }},
    };
    // Each state must block the direct call and the tap alike. Undoing it and getting exactly one
    // call proves that the state was the cause, and clearing the log gives the next case an empty
    // start.
    for (const Case& c : cases) {
        c.make();
        button.Click();
        Tap();
        EXPECT_TRUE(calls.empty()) << c.what;
        c.undo();
        button.Click();
        EXPECT_EQ(calls.size(), 1u) << c.what;
        calls.clear();
    }

    // No frame runs between Destroy and Click, so the button has to refuse as soon as its object
    // is destroyed.
    engine.Destroy(buttonObject);
    button.Click();
    EXPECT_TRUE(calls.empty()) << "destroyed";
}

TEST_F(ButtonTest, PressedAndDisabledLooksTintTheTargetGraphic) {
    image.color = {1, 0.5f, 1, 1};
    button.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    button.disabledColor = {1, 1, 1, 0.25f};
    // Runs a frame before reading, so the colour reflects the state just set. The button's image
    // is the only graphic in this scene, hence command 0.
    auto drawn = [&] {
        Frame();
        return ui.LastDrawList().Commands().at(0).color;
    };
    EXPECT_EQ(drawn(), (gfx::Color{1, 0.5f, 1, 1}));
    ui.Pointer().InjectPointerDown({150, 120});
    // The tint is multiplied into the image's own colour channel by channel: {1, 0.5, 1} times 0.5
    // gives {0.5, 0.25, 0.5}. The disabled look works the same way on alpha, 1 * 0.25.
    EXPECT_EQ(drawn(), (gfx::Color{0.5f, 0.25f, 0.5f, 1}));
    ui.Pointer().InjectPointerUp({150, 120});
    EXPECT_EQ(drawn(), (gfx::Color{1, 0.5f, 1, 1}));
    button.interactable = false;
    EXPECT_EQ(drawn(), (gfx::Color{1, 0.5f, 1, 0.25f}));
}

TEST_F(ButtonTest, GraphicAddedAfterTheButtonTakesItsLookAndAChosenTargetWins) {
    Object& late = Box(canvasObject, "Late", {400, 400, 100, 100});
    Button& lateButton = late.AddComponent<Button>();
    Image& lateImage = late.AddComponent<Image>();
    // The button was added before any graphic existed, so the target cannot be fixed at the moment
    // the button is added.
    EXPECT_EQ(lateButton.TargetGraphic(), &lateImage);

    Image& icon = Box(buttonObject, "Icon", {0, 0, 10, 10}).AddComponent<Image>();
    button.SetTargetGraphic(&icon);
    ui.Pointer().InjectPointerDown({150, 120});
    Frame();
    // With the icon chosen as target, the button's own image stays white during the press and only
    // the icon takes the pressed colour.
    EXPECT_EQ(image.DrawColor(1), (Color{1, 1, 1, 1}));
    EXPECT_EQ(icon.DrawColor(1), button.pressedColor);
}

TEST_F(ButtonTest, DestroyedBetweenPressAndReleaseGetsNoClick) {
    button.onClick.AddListener([&] { calls.push_back("click"); });
    ui.Pointer().InjectPointerDown({150, 120});
    Frame();
    EXPECT_TRUE(button.IsPressed());
    // The press has already been taken by the button, so the release arrives for a target that no
    // longer exists.
    engine.Destroy(buttonObject);
    ui.Pointer().InjectPointerUp({150, 120});
    Frame();
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace engine::ui::test
