/*
 * Runs short scripts against a small canvas and checks what the commands did to it. The fixture
 * builds the scene once for a test, or anew for a table case that needs a fresh clock, and a
 * script is run on it to its end, giving an exit code and an error text. Commands act through the
 * same pointer and keyboard paths as a user, so listeners on buttons, the scroll view and a key
 * recorder witness the effect. Time is the manual clock's, which makes waits and frame counts
 * exact. The last test goes through Main and a script file.
 */
#include "engine/runtime/ScriptRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "RuntimeTestSupport.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/core/Behaviour.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/PointerHandlers.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using test::TempDir;

// Places a child by its top-left corner, in canvas units (screen pixels at 720 x 1280).
Object& Place(Object& parent, std::string name, float x, float y, float width, float height) {
    Object& o = parent.CreateChild(std::move(name));
    o.Rect().anchorMin = o.Rect().anchorMax = {0, 1};
    o.Rect().pivot = {0, 1};
    // The caller gives y downwards from the parent's top, while anchored positions grow upwards,
    // hence the minus sign.
    o.Rect().anchoredPosition = {x, -y};
    o.Rect().sizeDelta = {width, height};
    return o;
}

ui::Text& Label(Object& object, std::string text) {
    auto& label = object.AddComponent<ui::Text>();
    label.SetText(std::move(text));
    // The text lets a press through to what lies under it. Otherwise the label would take the
    // pointer from its button.
    label.raycastTarget = false;
    return label;
}

// A canvas with a button under a label, a status line, three buttons of one name, a hidden
// object, something off screen, a scroll view, and a second root of the canvas's name.
class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { Build(test::MakeRuntime(_dir, false)); }

    // Replaces the runtime and builds the scene in the new one. The old objects go with the old
    // runtime, so the button, scroll and content pointers are set again here, and references a
    // test took before the call are dead. The click and scroll counters are not reset.
    void Build(std::unique_ptr<Runtime> runtime) {
        _runtime = std::move(runtime);
        Engine& engine = _runtime->GetEngine();
        Object& canvas = engine.CreateObject("Canvas");
        canvas.AddComponent<ui::Canvas>();

        Object& buttonObject = Place(canvas, "Button", 100, 100, 200, 80);
        buttonObject.AddComponent<ui::Image>();
        _button = &buttonObject.AddComponent<ui::Button>();
        Label(Place(buttonObject, "Label", 0, 0, 200, 80), "Press");
        auto& status = Label(Place(canvas, "Status", 100, 200, 300, 50), "Idle");
        // The press shows up in the scene as text, such as "Pressed 1", so a script can wait for
        // it.
        _button->onClick.AddListener([this, &status] { status.SetText("Pressed " + std::to_string(++_presses)); });

        // The three share a name on purpose: paths have to tell them apart as Item, Item#2 and
        // Item#3. They stand at x 100, 220 and 340, so they do not overlap.
        for (int i = 0; i < 3; ++i) {
            Object& item = Place(canvas, "Item", 100 + 120.0f * i, 300, 100, 60);
            item.AddComponent<ui::Image>().SetSprite(
                ui::Sprite::Whole("dot", _runtime->GetTextures().CreatePixels(2, 2, gfx::TextureFormat::RGBA8,
                                                                              std::vector<std::uint8_t>(16, 255))));
            item.AddComponent<ui::Button>().onClick.AddListener([this, i] { ++_itemClicks[i]; });
        }
        // The parent is switched off while its child keeps its own active flag, which separates
        // active from visible in the dump test.
        Object& hidden = Place(canvas, "Hidden", 100, 400, 100, 40);
        Label(Place(hidden, "Inner", 0, 0, 100, 40), "Secret");
        hidden.SetActive(false);
        // At y 1400 this lies below the 1280 pixel screen: active, but out of reach of a tap.
        Label(Place(canvas, "Below", 100, 1400, 100, 40), "Off screen");
        Object& picture = Place(canvas, "Picture", 400, 400, 32, 16);
        // The format takes 16 bytes for a block of 4 x 4 pixels: 8 * 4 blocks * 16 = 512 bytes.
        picture.AddComponent<ui::RawImage>().SetTexture(_runtime->GetTextures().CreateCompressed(
            32, 16, gfx::TextureFormat::ETC2_RGBA8, std::vector<std::uint8_t>(512)));

        Object& list = Place(canvas, "List", 100, 500, 400, 400);
        list.AddComponent<ui::Image>();
        _scroll = &list.AddComponent<ui::ScrollRect>();
        _scroll->horizontal = false;
        Object& viewport = Place(list, "Viewport", 0, 0, 400, 400);
        viewport.AddComponent<ui::RectMask>();
        // The content is 2000 high in a viewport of 400, which leaves 1600 units to scroll. The
        // longest drag below, 1500, fits without reaching the end.
        _content = &Place(viewport, "Content", 0, 0, 400, 2000);
        _scroll->SetContent(_content);
        _scroll->SetViewport(&viewport);
        _scroll->onValueChanged.AddListener([this](const Vec2&) { ++_scrollChanges; });

        Object& second = engine.CreateObject("Canvas");
        // A second root of the same name, so a path to it needs the suffix: Canvas#2.
        second.AddComponent<ui::Canvas>().sortingOrder = 1;
        Label(Place(second, "Badge", 600, 20, 100, 40), "Two");
    }

    // The runner lives for this call and its error is copied out before it goes. The runtime
    // stays, so clock, focus and scroll position carry over from one script to the next in a test.
    int RunScript(const std::string& text) {
        ScriptRunner runner(*_runtime, text);
        int code = runner.Run();
        _error = runner.Error();
        return code;
    }

    // Declared before the runtime and so destroyed after it: the folder is removed once nothing
    // uses it.
    TempDir _dir;
    std::unique_ptr<Runtime> _runtime;
    ui::Button* _button = nullptr;
    ui::ScrollRect* _scroll = nullptr;
    Object* _content = nullptr;
    int _presses = 0;
    int _itemClicks[3] = {0, 0, 0};
    int _scrollChanges = 0;
    std::string _error;
};

TEST_F(ScriptRunnerTest, TapOnALabelReachesTheButtonUnderItThroughThePointerPath) {
    // The wait between the taps proves that the first click had its effect before the second one
    // starts.
    EXPECT_EQ(RunScript("tap text \"Press\"\nwait-for text \"Pressed 1\" 1\ntap path \"Canvas/Button\"\n"), 0)
        << _error;
    EXPECT_EQ(_presses, 2);

    // The pointer's rules hold: a button that is not interactable, or lies under something that
    // takes the pointer, is not clicked, though the tap itself finds its target.
    _button->interactable = false;
    EXPECT_EQ(RunScript("tap text \"Press\"\n"), 0) << _error;
    EXPECT_EQ(_presses, 2);
    _button->interactable = true;
    // The cover spans y 0 to 250 and the button y 100 to 180. It is the canvas's newest child and
    // so lies on top. Its image is fully transparent, yet still takes the pointer.
    Object& cover = Place(*_runtime->GetEngine().Find("Canvas"), "Cover", 0, 0, 720, 250);
    cover.AddComponent<ui::Image>().color = {0, 0, 0, 0};
    EXPECT_EQ(RunScript("tap text \"Press\"\n"), 0) << _error;
    EXPECT_EQ(_presses, 2);
}

TEST_F(ScriptRunnerTest, WaitRunsThatMuchGameTime) {
    EXPECT_EQ(RunScript("wait 1.5\n"), 0);
    // The first frame runs before the first command.
    EXPECT_NEAR(_runtime->GetEngine().Time(), 1.5 + Runtime::FramePeriod, 1e-6);
    // At 60 frames a second 1.5 s is 90 frames, and the one before the first command makes 91.
    EXPECT_EQ(_runtime->GetEngine().FrameCount(), 91u);
}

TEST_F(ScriptRunnerTest, WaitForPictureEndsOnceTheObjectShowsATexture) {
    // A raw image's texture and a sprite's texture both count as a picture. They are there from
    // the start, so neither wait takes up its half second.
    EXPECT_EQ(RunScript("wait-for picture \"Canvas/Picture\" 0.5\nwait-for picture \"Canvas/Item#3\" 0.5\n"), 0)
        << _error;
    EXPECT_LT(_runtime->GetEngine().Time(), 0.1);
    // The texture comes later: the wait ends on the frame that shows it.
    Object& later = Place(*_runtime->GetEngine().Find("Canvas"), "Later", 400, 450, 32, 16);
    auto& image = later.AddComponent<ui::RawImage>();
    // Supplies the texture from inside a running frame, once half a second of game time has gone
    // by, so the wait has to see a change that comes while it is waiting.
    struct SetAfter : Behaviour {
        ui::RawImage* image = nullptr;
        gfx::TextureRef texture;
        void Update() override {
            if (Time() >= 0.5 && !image->GetTexture()) image->SetTexture(texture);
        }
    };
    auto& setter = later.AddComponent<SetAfter>();
    // Update follows this pointer, so it has to be set before the next frame runs.
    setter.image = &image;
    setter.texture =
        _runtime->GetTextures().CreatePixels(2, 2, gfx::TextureFormat::RGBA8, std::vector<std::uint8_t>(16, 255));
    const double start = _runtime->GetEngine().Time();
    EXPECT_EQ(RunScript("wait-for picture \"Canvas/Later\" 5\n"), 0) << _error;
    EXPECT_GE(_runtime->GetEngine().Time(), 0.5);
    // The limit in the script is 5 s. Ending within one shows that the texture ended the wait, not
    // the limit.
    EXPECT_LT(_runtime->GetEngine().Time() - start, 1.0);
}

TEST_F(ScriptRunnerTest, WaitForThatTimesOutFailsSayingWhatItLookedFor) {
    struct Case {
        const char* script;
        const char* message;
    };
    // The targets are text nobody shows, text and a path that exist but are hidden, a fourth item
    // where there are three, and an image with nothing to show. The first case checks the full
    // sentence, the others the part that names the target.
    const Case cases[] = {
        {"wait-for text \"Nowhere\" 0.5", "no visible object with text \"Nowhere\" within 0.5 s"},
        {"wait-for text \"Secret\" 0.5", "text \"Secret\""},
        {"wait-for path \"Canvas/Hidden\" 0.5", "path \"Canvas/Hidden\""},
        {"wait-for path \"Canvas/Item#4\" 0.5", "path \"Canvas/Item#4\""},
        // Visible, but an image without a sprite shows no texture.
        {"wait-for picture \"Canvas/Button\" 0.5", "picture \"Canvas/Button\""},
    };
    for (const Case& c : cases) {
        // A fresh runtime starts the clock at zero, which the time check at the end of the loop
        // relies on.
        Build(test::MakeRuntime(_dir, false));
        EXPECT_EQ(RunScript(std::string("wait 0.1\n") + c.script + "\nquit\n"), ScriptRunner::FailureExitCode)
            << c.script;
        EXPECT_THAT(_error, HasSubstr(c.message));
        EXPECT_THAT(_error, HasSubstr("script line 2 (" + std::string(c.script) + ")"));
        // 0.1 s of waiting, 0.5 s of looking and the first frame give about 0.617 s. The tolerance
        // is slightly more than one frame.
        EXPECT_NEAR(_runtime->GetEngine().Time(), 0.6 + Runtime::FramePeriod, 0.02) << c.script;
    }
}

TEST_F(ScriptRunnerTest, TapWithNothingToTapFailsAndStopsTheScript) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Failing to find a target has different messages: no such text, no such path, found but
    // hidden, found but off screen. Hidden text is reported like missing text, while a hidden path
    // is told apart from a missing one.
    const Case cases[] = {
        {"tap text \"Nobody\"", "no visible object shows \"Nobody\""},
        {"tap text \"Secret\"", "no visible object shows \"Secret\""},
        {"tap path \"Canvas/Nope\"", "no object at path \"Canvas/Nope\""},
        {"tap path \"Canvas/Hidden/Inner\"", "is not visible"},
        {"tap text \"Off screen\"", "is off screen"},
        {"scroll path \"Canvas/Missing\" 10", "no object at path"},
    };
    for (const Case& c : cases) {
        Build(test::MakeRuntime(_dir, false));
        std::string dump = _dir / "after.json";
        EXPECT_EQ(RunScript(std::string(c.script) + "\ndump " + dump + "\n"), ScriptRunner::FailureExitCode)
            << c.script;
        EXPECT_THAT(_error, HasSubstr(c.message));
        // The dump would come right after the failed command, so a missing file proves that the
        // script stopped there.
        EXPECT_FALSE(std::filesystem::exists(dump)) << c.script;
    }
}

TEST_F(ScriptRunnerTest, DumpNamesEveryObjectByAUniquePathWithScreenRectsAndControls) {
    // The folder "tree" does not exist yet, so the dump has to create it.
    std::string file = _dir / "tree/dump.json";
    ASSERT_EQ(RunScript("dump " + file + "\n"), 0) << _error;
    const std::string text = test::ReadText(file);
    // Written object by object, printed as the one document would be.
    EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
    auto dump = nlohmann::json::parse(text);
    EXPECT_EQ(dump["screen"], (nlohmann::json{{"width", 720}, {"height", 1280}}));
    std::map<std::string, nlohmann::json> byPath;
    // Inserting fails when a path is already in the map, which is how a duplicate is found.
    for (const auto& o : dump["objects"]) EXPECT_TRUE(byPath.emplace(o["path"], o).second) << o["path"];
    for (const char* path : {"Canvas/Item", "Canvas/Item#2", "Canvas/Item#3", "Canvas#2", "Canvas#2/Badge"})
        EXPECT_TRUE(byPath.contains(path)) << path;
    // The suffix belongs to the path, and the name stays as the object has it.
    EXPECT_EQ(byPath["Canvas/Item#2"]["name"], "Item");

    const auto& button = byPath["Canvas/Button"];
    EXPECT_EQ(button["rect"], (nlohmann::json{100, 100, 200, 80}));
    EXPECT_EQ(button["components"], (nlohmann::json{"Image", "Button"}));
    EXPECT_EQ(button["interactable"], true);
    // The caption belongs to the label below the button, so the button's own entry has no text.
    EXPECT_FALSE(button.contains("text"));
    EXPECT_EQ(byPath["Canvas/Button/Label"]["text"], "Press");
    EXPECT_EQ(byPath["Canvas/Item#3"]["sprite"], "dot");
    EXPECT_EQ(byPath["Canvas/Item#3"]["texture"], (nlohmann::json{{"width", 2}, {"height", 2}, {"format", "RGBA8"}}));
    EXPECT_EQ(byPath["Canvas/Picture"]["texture"],
              (nlohmann::json{{"width", 32}, {"height", 16}, {"format", "ETC2_RGBA8"}}));
    EXPECT_EQ(byPath["Canvas/Hidden"]["active"], false);
    EXPECT_EQ(byPath["Canvas/Hidden"]["visible"], false);
    // Inner's own flag is still set. It is invisible because its parent is off.
    EXPECT_EQ(byPath["Canvas/Hidden/Inner"]["active"], true);
    EXPECT_EQ(byPath["Canvas/Hidden/Inner"]["visible"], false);

    // The path a dump gives is the one a tap takes.
    ASSERT_EQ(RunScript("tap path \"Canvas/Item#2\"\n"), 0) << _error;
    // Item#2 is the second item, index 1. The other two must not have been clicked.
    EXPECT_EQ(_itemClicks[0], 0);
    EXPECT_EQ(_itemClicks[1], 1);
    EXPECT_EQ(_itemClicks[2], 0);
}

TEST_F(ScriptRunnerTest, ScrollDragsTheContentByDyThroughThePointer) {
    // Up the screen: the content follows the finger, and no inertia carries it on, however fast
    // the drag (500 pixels a frame leaves speed that 45 frames of hold do not take away).
    for (const char* script : {"scroll path \"Canvas/List\" -250", "scroll path \"Canvas/List\" 0 -1500 3"}) {
        Build(test::MakeRuntime(_dir, false));
        // A few frames run first, so the start position is read after the layout has settled.
        ASSERT_EQ(RunScript("wait 0.1\n"), 0);
        const float start = _content->Rect().anchoredPosition.y;
        // The second of waiting gives any leftover speed time to show as extra movement.
        ASSERT_EQ(RunScript(std::string(script) + "\nwait 1\n"), 0) << _error;
        // The script moves up the screen with a negative number, and the content's y grows
        // upwards, so the expected change is positive.
        const float asked = std::string_view(script).ends_with(" 3") ? 1500 : 250;
        EXPECT_NEAR(_content->Rect().anchoredPosition.y - start, asked, 0.5f) << script;
        EXPECT_GT(_scrollChanges, 0);
        EXPECT_FALSE(_scroll->IsDragging());
    }
}

TEST_F(ScriptRunnerTest, ScrollSidewaysSpreadsTheMoveOverItsFrames) {
    _scroll->horizontal = true;
    // The content becomes 3000 wide in a viewport of 400, which leaves room for the move of 600 to
    // the left.
    _content->Rect().sizeDelta = {3000, 2000};
    ASSERT_EQ(RunScript("wait 0.1\n"), 0);
    Vec2 start = _content->Rect().anchoredPosition;
    std::vector<float> xs;
    // Notes the position at every change the scroll view reports, so both the number of steps and
    // their size can be checked.
    _scroll->onValueChanged.AddListener(
        [this, &xs](const Vec2&) { xs.push_back(_content->Rect().anchoredPosition.x); });
    ASSERT_EQ(RunScript("scroll path \"Canvas/List\" -600 -150 30\nwait 1\n"), 0) << _error;
    Vec2 moved = _content->Rect().anchoredPosition - start;
    EXPECT_NEAR(moved.x, -600, 0.5f);
    EXPECT_NEAR(moved.y, 150, 0.5f);
    // Thirty even steps of 20 pixels, one a frame, and nothing after them.
    ASSERT_EQ(xs.size(), 30u);
    EXPECT_NEAR(xs[1] - xs[0], -20, 0.5f);
    EXPECT_NEAR(xs[29] - xs[28], -20, 0.5f);
}

TEST_F(ScriptRunnerTest, TapTextPrefersTheObjectAPressReaches) {
    Engine& engine = _runtime->GetEngine();
    Object& canvas = *engine.Find("Canvas");
    std::vector<std::string> clicked;
    // The name is captured by value because the listener outlives this call. The buttons share the
    // caption "Same", so the text alone does not decide between them.
    auto button = [&](Object& parent, const std::string& name, float x, float y) {
        Object& o = Place(parent, name, x, y, 200, 60);
        o.AddComponent<ui::Image>();
        o.AddComponent<ui::Button>().onClick.AddListener([&clicked, name] { clicked.push_back(name); });
        Label(Place(o, "Label", 0, 0, 200, 60), "Same");
    };
    // Earlier in drawing order and reachable; later ones lie in the list's content below its
    // viewport (on screen, clipped) and below the screen's edge.
    button(canvas, "Reachable", 450, 100);
    // The list starts at y 500, so this button is at 950: inside the screen, but below the
    // viewport's end at 900.
    button(*_content, "Clipped", 0, 450);
    button(canvas, "Below", 450, 1300);
    ASSERT_EQ(RunScript("wait 0.1\ntap text \"Same\"\n"), 0) << _error;
    EXPECT_EQ(clicked, std::vector<std::string>{"Reachable"});
}

// Takes the focus when tapped; writes down the keys and text it is given.
class KeyRecorder : public Behaviour, public ui::PointerHandler, public ui::KeyboardHandler {
public:
    std::vector<std::string> seen;
    void OnPointerClick(const ui::PointerEvent&) override {
        ui::UiSystem::Of(GetObject().GetEngine()).Keyboard().Focus(*this);
    }
    // Escape is recorded like any other key but declined. The return value tells the router
    // whether the key was used, and a declined key goes on to its onKey listeners.
    bool OnKey(const ui::KeyEvent& key) override {
        seen.push_back("key " + std::to_string(int(key.key)) + "/" + std::to_string(key.modifiers));
        return key.key != gfx::Key::Escape;
    }
    void OnTextInput(std::string_view text) override { seen.push_back("text " + std::string(text)); }
};

TEST_F(ScriptRunnerTest, TypeAndKeyReachTheFocusedFieldThroughTheInputPath) {
    // Typing needs a focused field, and nothing has been tapped yet. The failure leaves the rest
    // of the test to a new runtime.
    EXPECT_EQ(RunScript("type \"early\"\n"), ScriptRunner::FailureExitCode);
    EXPECT_THAT(_error, HasSubstr("no text field has the focus"));

    Build(test::MakeRuntime(_dir, false));
    Object& fieldObject = Place(*_runtime->GetEngine().Find("Canvas"), "Field", 100, 1000, 400, 60);
    fieldObject.AddComponent<ui::Image>();
    auto& field = fieldObject.AddComponent<KeyRecorder>();
    std::vector<int> unhandled;
    // Hears the keys the focused field declined, so Backspace and Left must not turn up here.
    _runtime->GetUi().Keyboard().onKey.AddListener([&](const ui::KeyEvent& k) { unhandled.push_back(int(k.key)); });
    // The tap comes first because it gives the field the focus. The typed word arrives as one
    // piece of text, not as single keys.
    ASSERT_EQ(RunScript("tap path \"Canvas/Field\"\ntype \"Caf\u00e9\"\nkey shift+left\nkey backspace\nkey escape\n"),
              0)
        << _error;
    // The number after the slash holds the modifiers: 1 with shift, 0 without.
    EXPECT_EQ(field.seen,
              (std::vector<std::string>{"text Caf\u00e9", "key " + std::to_string(int(gfx::Key::Left)) + "/1",
                                        "key " + std::to_string(int(gfx::Key::Backspace)) + "/0",
                                        "key " + std::to_string(int(gfx::Key::Escape)) + "/0"}));
    EXPECT_EQ(unhandled, std::vector<int>{int(gfx::Key::Escape)});
    // Declining Escape did not take the focus away, so text input is still on after the script.
    EXPECT_TRUE(_runtime->GetUi().Keyboard().TextInputActive());
}

TEST_F(ScriptRunnerTest, ScreenshotWithoutGraphicsFails) {
    // The fixture's runtime has drawing switched off, so there is no picture to save, and the
    // command fails instead of writing an empty file.
    EXPECT_EQ(RunScript("screenshot " + (_dir / "shot.png") + "\n"), ScriptRunner::FailureExitCode);
    EXPECT_THAT(_error, HasSubstr("no frame to read"));
}

TEST_F(ScriptRunnerTest, FrameBudgetSpentBeforeTheEndFailsTheScript) {
    RuntimeOptions options;
    options.manualClock = true;
    options.noGraphics = true;
    options.dataDir = _dir / "data";
    // Waiting 5 s would take 300 frames. The budget ends the run after exactly 10, and an
    // unfinished script counts as a failure, not as a normal end.
    options.frames = 10;
    Build(std::make_unique<Runtime>(options));
    EXPECT_EQ(RunScript("wait 5\n"), ScriptRunner::FailureExitCode);
    EXPECT_THAT(_error, HasSubstr("frame budget"));
    EXPECT_EQ(_runtime->GetEngine().FrameCount(), 10u);
}

TEST_F(ScriptRunnerTest, QuitEndsTheRunWithTheRestUnread) {
    // The tap would fail if it ran, so exit code 0 shows that nothing after quit was carried out.
    EXPECT_EQ(RunScript("quit\ntap text \"Nobody\"\n"), 0);
    EXPECT_TRUE(_runtime->GetEngine().QuitRequested());
}

// Main reads the script file of the options; a bad line ends the run before any frame.
TEST(RuntimeMainTest, ScriptFileRunsOrFailsWithNonZeroExit) {
    TempDir dir;
    struct Case {
        const char* script;
        int exitCode;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {"wait 0.5\n", 0, 31},
        {"wait 0.1\nquit\nwait 10\n", 0, 7},
        {"wait 0.1\nwave hello\n", ScriptRunner::FailureExitCode, 0},
        {"wait-for text \"Never\" 0.2\n", ScriptRunner::FailureExitCode, 13},
    };
    for (const Case& c : cases) {
        std::string file = dir / "script.txt";
        WriteFileAtomically(file, c.script);
        RuntimeOptions options;
        options.manualClock = true;
        options.noGraphics = true;
        options.headless = true;
        options.dataDir = dir / "data";
        options.scriptFile = file;
        Runtime runtime(options);
        runtime.GetEngine().CreateObject("Canvas").AddComponent<ui::Canvas>();
        EXPECT_EQ(runtime.Main(), c.exitCode) << c.script;
        EXPECT_EQ(runtime.GetEngine().FrameCount(), c.frames) << c.script;
    }
    RuntimeOptions missing;
    missing.manualClock = true;
    missing.noGraphics = true;
    missing.dataDir = dir / "data";
    missing.scriptFile = dir / "none.txt";
    // A script file that cannot be read ends with the same exit code as a script that fails.
    EXPECT_EQ(Runtime(missing).Main(), ScriptRunner::FailureExitCode);
}

}  // namespace
}  // namespace engine
