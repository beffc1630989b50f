/*
 * Follows key and text events from injection to the focused component, and on to the router's
 * onKey event when that component leaves a key. Everything that happens is written to one shared
 * log, so a single comparison checks both the content and the order. Events are injected through
 * the pointer router and handled in the next frame, whereas focus is set directly on the keyboard
 * router.
 */
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/core/Behaviour.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/PointerRouter.h"

namespace engine::ui::test {
namespace {

// Writes down what reaches it; takes Enter and nothing else.
class Recorder : public Behaviour, public KeyboardHandler {
public:
    // Must be set before the component can get focus, because the callbacks use it without a
    // check; the fixture does so right after adding the component.
    std::vector<std::string>* log = nullptr;
    void OnFocusGained() override { log->push_back("gained"); }
    void OnFocusLost() override { log->push_back("lost"); }
    bool OnKey(const KeyEvent& key) override {
        log->push_back(key.key == gfx::Key::Enter ? "enter" : "key");
        // True means the key is taken. False lets it go on to the router's onKey listeners, which
        // is why a refused key appears in the log twice, as "key" and then as "unhandled".
        return key.key == gfx::Key::Enter;
    }
    void OnTextInput(std::string_view text) override { log->push_back("text " + std::string(text)); }
};

gfx::InputEvent Key(gfx::Key key) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::Key;
    e.key = key;
    return e;
}

gfx::InputEvent Text(std::string text) {
    gfx::InputEvent e;
    e.kind = gfx::InputEventKind::TextInput;
    e.text = std::move(text);
    return e;
}

class KeyboardRouterTest : public UiTest {
protected:
    std::vector<std::string> log;
    Object& field = Box(canvasObject, "Field", {100, 100, 300, 60});
    Object& elsewhere = Box(canvasObject, "Elsewhere", {100, 600, 300, 60});
    // The initialiser also sets up the scene. It relies on log, field and elsewhere being declared
    // above it and so already built.
    Recorder& recorder = [this]() -> Recorder& {
        field.AddComponent<Image>();
        // A child covering the right end of the field, x 250 to 300 in the field's own
        // coordinates, used to press inside the field but on another object.
        Box(field, "Clear", {250, 0, 50, 60}).AddComponent<Image>();
        elsewhere.AddComponent<Image>();
        auto& r = field.AddComponent<Recorder>();
        r.log = &log;
        ui.Keyboard().onKey.AddListener(
            [this](const KeyEvent& k) { log.push_back("unhandled " + std::to_string(int(k.key))); });
        return r;
    }();

    void Press(Vec2 at) {
        ui.Pointer().InjectPointerDown(at);
        ui.Pointer().InjectPointerUp(at);
        Frame();
    }
};

TEST_F(KeyboardRouterTest, FocusTakesKeysAndTextInOrderAndPassesOnWhatItLeaves) {
    // Without focus the text is dropped and leaves no log entry, while the Escape key still
    // reaches the onKey listeners.
    ui.Pointer().Inject(Text("lost before focus"));
    ui.Pointer().Inject(Key(gfx::Key::Escape));
    Frame();
    EXPECT_FALSE(ui.Keyboard().TextInputActive());

    // Focus reports "gained" at once, ahead of the events injected after it.
    ui.Keyboard().Focus(recorder);
    EXPECT_TRUE(ui.Keyboard().TextInputActive());
    ui.Pointer().Inject(Text("é"));
    ui.Pointer().Inject(Key(gfx::Key::Enter));
    ui.Pointer().Inject(Key(gfx::Key::Back));
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"unhandled " + std::to_string(int(gfx::Key::Escape)), "gained", "text é",
                                             "enter", "key", "unhandled " + std::to_string(int(gfx::Key::Back))}));
}

TEST_F(KeyboardRouterTest, PressOutsideTheFocusedObjectOrHidingItClearsTheFocus) {
    Frame();
    ui.Keyboard().Focus(recorder);
    // Its own children (a clear button) keep it.
    Press(Center(*field.Find("Clear")));
    EXPECT_EQ(ui.Keyboard().Focused(), &recorder);
    // The press lands outside the field and its children, so it clears the focus; the recorder
    // hears of it as the first "lost" in the log.
    Press(Center(elsewhere));
    EXPECT_EQ(ui.Keyboard().Focused(), nullptr);
    EXPECT_FALSE(ui.Keyboard().TextInputActive());

    ui.Keyboard().Focus(recorder);
    field.SetActive(false);
    // Hiding the field counts as losing focus too, checked after one frame; the recorder is told
    // even though its object is now inactive.
    Frame();
    EXPECT_EQ(ui.Keyboard().Focused(), nullptr);
    EXPECT_FALSE(ui.Keyboard().TextInputActive());
    EXPECT_EQ(log, (std::vector<std::string>{"gained", "lost", "gained", "lost"}));
    // Focus throws when given the canvas, so asking for focus on an unsuitable component is an
    // error and not silently ignored.
    EXPECT_THROW(ui.Keyboard().Focus(canvas), std::invalid_argument);
}

}  // namespace
}  // namespace engine::ui::test
