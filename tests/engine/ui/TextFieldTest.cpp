/*
 * Runs a text field through taps, typed text and key presses, and checks its text, focus, caret,
 * selection and clipboard. Key and text events enter through the pointer router's queue like
 * touches do, and act on the field only while it has the focus, gained by a tap or by Focus().
 * Each helper sends its input and then runs a frame, so the result can be checked straight away.
 * The tests on Arabic and long text also need real fonts, as they read glyph layout and caret
 * positions.
 */
#include "engine/ui/TextField.h"

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextSystem.h"

namespace engine::ui::test {
namespace {

// The members are built in the order they are declared, so the list of changes does not exist yet
// while the field is being made. The listener may be added then, but nothing may fire it before
// the fixture is complete.
class TextFieldTest : public UiTest {
protected:
    TextField& field = [this]() -> TextField& {
        TextField& f = TextField::Create(canvasObject, "Search", "Search mods", 32);
        // Anchors and pivot at the lower left make the position below the field's own corner: it
        // covers x 100 to 500 and y 1000 to 1080.
        f.GetObject().Rect().anchorMin = f.GetObject().Rect().anchorMax = {0, 0};
        f.GetObject().Rect().pivot = {0, 0};
        f.GetObject().Rect().anchoredPosition = {100, 1000};
        f.GetObject().Rect().sizeDelta = {400, 80};
        f.onValueChanged.AddListener([this](const std::string& text) { changes.push_back(text); });
        return f;
    }();
    // A target well away from the field, for taps that should take the focus from it.
    Object& other = [this]() -> Object& {
        Object& o = Box(canvasObject, "Other", {100, 200, 200, 80});
        o.AddComponent<Image>();
        return o;
    }();
    std::vector<std::string> changes;

    void Tap(Vec2 at) {
        ui.Pointer().InjectPointerDown(at);
        ui.Pointer().InjectPointerUp(at);
        Frame();
    }
    void Send(gfx::InputEvent e) {
        ui.Pointer().Inject(e);
        Frame();
    }
    void Type(std::string text) {
        gfx::InputEvent e;
        e.kind = gfx::InputEventKind::TextInput;
        e.text = std::move(text);
        Send(e);
    }
    // Modifiers travel with the key event itself, so no separate press of Shift or Control is
    // sent.
    void Press(gfx::Key key, unsigned modifiers = gfx::NoModifier) {
        gfx::InputEvent e;
        e.kind = gfx::InputEventKind::Key;
        e.key = key;
        e.modifiers = modifiers;
        Send(e);
    }
    // The path must name an existing object, because the result of Find is used without a check.
    bool Active(const char* path) { return field.GetObject().Find(path)->ActiveInHierarchy(); }
};

TEST_F(TextFieldTest, TapFocusesTypingEditsAndClearEmptiesKeepingTheFocus) {
    Frame();
    // Nothing has the focus yet, so the text is dropped and is also missing from the list of
    // changes checked later.
    Type("ignored");
    EXPECT_EQ(field.GetText(), "");
    EXPECT_TRUE(Active("Viewport/Placeholder"));
    EXPECT_FALSE(Active("Clear"));

    Tap(Center(field.GetObject()));
    EXPECT_TRUE(field.IsFocused());
    EXPECT_TRUE(ui.Keyboard().TextInputActive());
    Type("cafe");
    Press(gfx::Key::Backspace);
    // One letter in two bytes.
    Type("\xC3\xA9");
    EXPECT_EQ(field.GetText(), "caf\xC3\xA9");
    EXPECT_FALSE(Active("Viewport/Placeholder"));
    EXPECT_TRUE(Active("Clear"));
    EXPECT_TRUE(Active("Viewport/Caret"));
    EXPECT_EQ(field.textLabel->GetText(), "caf\xC3\xA9");

    // Shift-left selects the last letter, which the next text replaces.
    Press(gfx::Key::Left, gfx::ShiftModifier);
    EXPECT_TRUE(Active("Viewport/Selection"));
    Type("e");
    EXPECT_EQ(field.GetText(), "cafe");

    // The clear button is part of the field, so unlike a tap on the other object this one leaves
    // the focus in place.
    Tap(Center(*field.GetObject().Find("Clear")));
    EXPECT_EQ(field.GetText(), "");
    EXPECT_TRUE(field.IsFocused());
    // One entry for each edit. Selecting with Shift adds none, and replacing the selected letter
    // counts as one change, not as a removal and an insertion.
    EXPECT_EQ(changes, (std::vector<std::string>{"cafe", "caf", "caf\xC3\xA9", "cafe", ""}));

    Tap(Center(other));
    EXPECT_FALSE(field.IsFocused());
    EXPECT_FALSE(ui.Keyboard().TextInputActive());
    EXPECT_FALSE(Active("Viewport/Caret"));
}

TEST_F(TextFieldTest, CutCopyAndPasteGoThroughTheClipboardCleaned) {
    Frame();
    field.Focus();
    Type("mod pack");
    // The caret stands at the end after typing, so four steps select "pack" and leave "mod " with
    // its space.
    for (int i = 0; i < 4; ++i) Press(gfx::Key::Left, gfx::ShiftModifier);
    Press(gfx::Key::X, gfx::ControlModifier);
    EXPECT_EQ(field.GetText(), "mod ");
    EXPECT_EQ(ui.ClipboardText(), "pack");
    Press(gfx::Key::Home);
    Press(gfx::Key::V, gfx::ControlModifier);
    EXPECT_EQ(field.GetText(), "packmod ");
    // A paste from outside with a lone surrogate, a control character and a line break.
    ui.SetClipboardText(
        "\xED\xA0\x80"
        "a\x07"
        "b\nc");
    // The surrogate and the control character vanish and the line break becomes a space, so "ab c"
    // is added at the end.
    Press(gfx::Key::End);
    Press(gfx::Key::V, gfx::ControlModifier);
    EXPECT_EQ(field.GetText(), "packmod ab c");
    Press(gfx::Key::A, gfx::ControlModifier);
    Press(gfx::Key::C, gfx::ControlModifier);
    EXPECT_EQ(ui.ClipboardText(), "packmod ab c");
}

// The listeners refer to locals of this test, so they are good only while its body runs.
TEST_F(TextFieldTest, EnterSubmitsAndEscapeCancelsOnlyWhenSomeoneListens) {
    int submits = 0, cancels = 0;
    std::vector<gfx::Key> passedOn;
    ui.Keyboard().onKey.AddListener([&](const KeyEvent& k) { passedOn.push_back(k.key); });
    field.onSubmit.AddListener([&] { ++submits; });
    Frame();
    field.Focus();
    // No one listens for a cancel yet, so this Escape goes on to the keyboard's own listeners; the
    // next one is used up by the field.
    Press(gfx::Key::Escape);
    field.onCancel.AddListener([&] { ++cancels; });
    Press(gfx::Key::Escape);
    // That this submits shows the field still has the focus after both Escapes.
    Press(gfx::Key::Enter);
    Press(gfx::Key::Back);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(cancels, 1);
    // The second Escape and Enter are missing because the field handled them. Back is passed on
    // even though a cancel listener exists.
    EXPECT_EQ(passedOn, (std::vector<gfx::Key>{gfx::Key::Escape, gfx::Key::Back}));
}

TEST_F(TextFieldTest, ArabicJoinsAsItIsTypedAndItsCaretRunsRightToLeft) {
    ASSERT_TRUE(ui.Text()) << "no fonts (package fonts-dejavu-core)";
    Frame();
    field.Focus();
    // Lam, then alef: typed apart, drawn as the one lam-alef ligature.
    Type("\xD9\x84");
    Type("\xD8\xA7");
    Frame();
    const gfx::TextLayoutResult* layout = field.textLabel->LayoutNow();
    ASSERT_NE(layout, nullptr);
    // Two letters but a single quad, so the second one changed how the first is drawn.
    EXPECT_EQ(layout->quads.size(), 1u);

    field.SetText("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");  // salam
    auto positions = field.CaretPositions();
    ASSERT_GE(positions.size(), 3u);
    // The second value of each entry is the caret's x. It must fall strictly from one boundary to
    // the next, and rise in the Latin case below.
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_LT(positions[i].second, positions[i - 1].second) << "boundary " << i;

    field.SetText("cafe");
    positions = field.CaretPositions();
    // Four letters have five boundaries, counting both ends.
    ASSERT_EQ(positions.size(), 5u);
    for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i].second, positions[i - 1].second);
}

TEST_F(TextFieldTest, LongTextScrollsSoTheCaretStaysInView) {
    ASSERT_TRUE(ui.Text()) << "no fonts (package fonts-dejavu-core)";
    Frame();
    field.Focus();
    Type(std::string(10000, 'w'));
    Frame();
    // The caret's centre may lie up to one unit outside the viewport on either side.
    auto inView = [&] {
        Rect view = field.viewport->Rect().WorldBounds();
        Vec2 caret = field.caret->GetObject().Rect().WorldBounds().Center();
        return caret.x >= view.x - 1 && caret.x <= view.x + view.width + 1;
    };
    EXPECT_EQ(field.GetText().size(), 10000u);
    EXPECT_TRUE(inView());
    Press(gfx::Key::Home);
    EXPECT_TRUE(inView());
    // Back at the start the label has no scroll offset left, so the caret is in view because the
    // text moved back.
    EXPECT_NEAR(field.textLabel->GetObject().Rect().anchoredPosition.x, 0, 0.01f);
}

}  // namespace
}  // namespace engine::ui::test
