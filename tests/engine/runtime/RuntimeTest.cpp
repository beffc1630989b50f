/*
 * Steps a Runtime by hand, one frame per StepFrame call, and checks what came of it: pixels read
 * back, layout rectangles, counters and the log. The tests build on a box of known place and
 * colour, so an expected pixel follows from the screen size by simple scaling. A counting
 * behaviour shows that frames ran even where nothing could be drawn. The remaining tests cover
 * what surrounds a run: when graphics open, which scene starts, how the command line is parsed and
 * how the language is chosen. Tests that draw need a GL context.
 */
#include "engine/runtime/Runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>

#include "RuntimeTestSupport.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Object.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/Renderer.h"
#include "engine/platform/Language.h"
#include "engine/runtime/Script.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiSystem.h"
#include "tests/support/RunUntil.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using Pixel = std::array<std::uint8_t, 4>;
using test::TempDir;

// Counts its Update calls, so a test can tell a frame that ran without drawing from one that did
// not run.
class FrameCounter : public Behaviour {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

// A red box 200 x 100 canvas units, 100 units from the canvas's top-left corner.
Object& AddRedBox(Runtime& runtime) {
    Object& canvas = runtime.GetEngine().CreateObject("Canvas");
    canvas.AddComponent<ui::Canvas>();
    Object& box = canvas.CreateChild("Box");
    // Anchor and pivot both sit at the top-left corner, so the position is the box's own corner.
    // Canvas y grows upwards, which makes 100 units down -100.
    box.Rect().anchorMin = box.Rect().anchorMax = {0, 1};
    box.Rect().pivot = {0, 1};
    box.Rect().anchoredPosition = {100, -100};
    box.Rect().sizeDelta = {200, 100};
    box.AddComponent<ui::Image>().color = {1, 0, 0, 1};
    return box;
}

TEST(RuntimeTest, HeadlessRunDrawsTheCanvasScaledFromThePortraitReference) {
    TempDir dir;
    // Half the reference size: a canvas unit is half a pixel.
    auto runtime = test::MakeRuntime(dir, true, 360, 640);
    // Without a context the pixel checks below mean nothing, so the test stops here and prints the
    // reason.
    ASSERT_TRUE(runtime->CanDraw()) << runtime->GraphicsError();
    Object& box = AddRedBox(*runtime);
    runtime->StepFrame();

    EXPECT_EQ(runtime->ScreenWidth(), 360);
    EXPECT_EQ(runtime->ScreenHeight(), 640);
    // The scale is 360 / 720 = 0.5: the corner at 100, 100 lands on pixel 50, 50 and the 200 x 100
    // box becomes 100 x 50. Screen rectangles count y downwards from the top.
    EXPECT_EQ(runtime->ScreenRectOf(box), (gfx::Rect{50, 50, 100, 50}));
    gfx::Image frame = runtime->ReadFrame();
    ASSERT_EQ(frame.width, 360);
    ASSERT_EQ(frame.height, 640);
    // The box covers columns 50 to 149 and rows 50 to 99. Its first and last pixel are red, and
    // the neighbours to the left, to the right and below are still black, so an error of one pixel
    // at these edges shows.
    EXPECT_EQ(frame.PixelAt(50, 50), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(149, 99), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(49, 50), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(150, 99), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(50, 100), (Pixel{0, 0, 0, 255}));

    std::string file = dir / "shot.png";
    runtime->SaveScreenshot(file);
    std::string bytes = test::ReadText(file);
    // The span points into the string's bytes, so the string has to outlive the call. The header
    // is enough to prove the file is a PNG of the screen's size.
    gfx::ImageHeader header =
        gfx::ReadImageHeader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(header.kind, gfx::ImageKind::Png);
    EXPECT_EQ(header.width, 360);
    EXPECT_EQ(header.height, 640);
}

TEST(RuntimeTest, WithoutGraphicsEverythingButDrawingRuns) {
    TempDir dir;
    auto runtime = test::MakeRuntime(dir, false, 1440, 2560);
    EXPECT_FALSE(runtime->CanDraw());
    // The box is built just as in the drawing test: creating objects and images needs no graphics.
    Object& box = AddRedBox(*runtime);
    auto& counter = box.AddComponent<FrameCounter>();
    for (int i = 0; i < 3; ++i) runtime->StepFrame();
    EXPECT_EQ(counter.updates, 3);
    // The manual clock moves one frame period for a step, however long the step really took.
    EXPECT_NEAR(runtime->GetEngine().Time(), 3 * Runtime::FramePeriod, 1e-6);
    // Layout still runs: twice the reference size doubles the box.
    EXPECT_EQ(runtime->ScreenRectOf(box), (gfx::Rect{200, 200, 400, 200}));
    // Reading a frame is an error here, not an empty image, so a caller cannot mistake it for a
    // black screen.
    EXPECT_THROW(runtime->ReadFrame(), std::runtime_error);
}

// Headless on the real clock, a runtime as the app starts it; its files are written at once.
RuntimeOptions RealClockHeadless(const TempDir& dir, int width, int height) {
    RuntimeOptions options;
    options.headless = true;
    options.dataDir = dir / "data";
    options.width = width;
    options.height = height;
    // A test can then read the log straight after the frame that wrote it, as the failed-open test
    // below does.
    options.writesOffMainThread = false;
    return options;
}

// There the GL context opens and the renderer builds on a helper thread: frames run while it is
// busy (held here by work lent to it after the open), undrawn, and once it is done they draw.
TEST(RuntimeTest, ARealClockHeadlessStartRunsFramesBeforeGraphicsAreReadyAndDrawsOnceTheyAre) {
    TempDir dir;
    Runtime runtime(RealClockHeadless(dir, 360, 640));
    // A size of 0 means the renderer has not been built yet: the constructor returned without
    // waiting for it.
    EXPECT_EQ(runtime.GetEngine().GetService<gfx::Renderer>().MaxTextureSize(), 0) << "built here, not there";
    // The promise is declared after the runtime and so goes first. If a check ends the test early,
    // its destructor makes the future ready and the lent work returns before the runtime is torn
    // down.
    std::promise<void> hold;
    std::shared_future<void> held = hold.get_future().share();
    ASSERT_TRUE(runtime.GetEngine().GetService<gfx::GfxContext>().Lend([held] { held.wait(); }));
    Object& box = AddRedBox(runtime);
    auto& counter = box.AddComponent<FrameCounter>();
    // The helper is still held, so these frames update the behaviour but must be reported as
    // skipped draws.
    for (int i = 0; i < 3; ++i) runtime.StepFrame();
    EXPECT_EQ(counter.updates, 3);
    EXPECT_EQ(runtime.GetUi().Stats().framesDrawn, 0u);
    EXPECT_TRUE(runtime.GetUi().LastDrawSkipped());

    // The helper has to be let go before the wait below, since no frame can draw while it holds
    // the context.
    hold.set_value();
    // How many frames pass before the helper is done depends on the machine, so frames are stepped
    // until one reports that it drew, and none is expected to draw at a fixed count.
    ASSERT_TRUE(modshelf::test::RunUntil([&] { return runtime.GetEngine().Counters().drawn; },
                                         [&] { runtime.StepFrame(); }, [&] { return runtime.GetEngine().Time(); }))
        << runtime.GraphicsError();
    ASSERT_TRUE(runtime.CanDraw());
    EXPECT_EQ(runtime.ReadFrame().PixelAt(50, 50), (Pixel{255, 0, 0, 255}));
}

// A context that cannot open (a frame wider than GL allows) leaves the app running without
// drawing, with the same warning, whether it opened here (the manual clock) or on the helper
// thread (the real clock); a frame with nothing to draw that meets the failed open goes on too.
TEST(RuntimeTest, AContextThatFailsToOpenLeavesTheAppRunningWithoutDrawing) {
    for (bool manualClock : {true, false}) {
        TempDir dir;
        // The width is 1 << 20 = 1048576 pixels, which makes the framebuffer incomplete. The
        // height is ordinary.
        RuntimeOptions options = RealClockHeadless(dir, 1 << 20, 64);
        options.manualClock = manualClock;
        Runtime runtime(options);
        // This frame runs before the box exists, so it is the one with nothing to draw. The
        // counter is added later and does not count it.
        runtime.StepFrame();
        Object& box = AddRedBox(runtime);
        auto& counter = box.AddComponent<FrameCounter>();
        for (int i = 0; i < 3; ++i) runtime.StepFrame();
        EXPECT_EQ(counter.updates, 3) << manualClock;
        EXPECT_FALSE(runtime.CanDraw()) << manualClock;
        EXPECT_THAT(runtime.GraphicsError(), HasSubstr("framebuffer is incomplete")) << manualClock;
        EXPECT_THROW(runtime.ReadFrame(), std::runtime_error) << manualClock;
        // One more frame after the error has been reported and a read has thrown: the failure must
        // not stop later updates, so the count goes from 3 to 4.
        runtime.StepFrame();
        EXPECT_EQ(counter.updates, 4) << manualClock;
        // The path follows from the options: the data folder is "data" inside the temporary one.
        // The warning has to carry the cause as well as the fact that drawing is off.
        EXPECT_THAT(test::ReadText(dir / "data/modshelf.log"),
                    HasSubstr("No GL context, running without drawing: The offscreen framebuffer is incomplete"))
            << manualClock;
    }
}

TEST(RuntimeTest, StartSceneIsTheNamedOneElseTheLowestIndex) {
    TempDir dir;
    // Makes a scene builder that creates one root of the given name, so finding that root tells
    // which scene was loaded.
    auto build = [](const char* root) { return [root](Scene& scene) { scene.CreateRoot(root); }; };
    struct Case {
        const char* option;
        const char* root;
    };
    // With no name given, index 3 wins over index 7 although it is added second, so root A
    // appears. Naming "second" picks root B despite its higher index.
    for (Case c : {Case{"", "A"}, Case{"second", "B"}}) {
        RuntimeOptions options;
        options.manualClock = true;
        options.noGraphics = true;
        options.dataDir = dir / "data";
        options.scene = c.option;
        Runtime runtime(options);
        // With no scene added yet there is nothing to start, which is a different error type from
        // the unknown name tested below.
        EXPECT_THROW(runtime.LoadStartScene(), std::logic_error);
        runtime.AddScene(7, "second", build("B"));
        runtime.AddScene(3, "first", build("A"));
        runtime.LoadStartScene();
        EXPECT_NE(runtime.GetEngine().Find(c.root), nullptr) << c.option;
    }
    RuntimeOptions options;
    options.manualClock = true;
    options.noGraphics = true;
    options.dataDir = dir / "data";
    options.scene = "third";
    Runtime runtime(options);
    runtime.AddScene(3, "first", build("A"));
    runtime.AddScene(7, "second", build("B"));
    // The message is checked too, so the throw is caught by hand. It must list the names that
    // would have worked.
    try {
        runtime.LoadStartScene();
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("no scene named \"third\" (there are: first, second)"));
    }
}

TEST(RuntimeOptionsTest, ParsesTheCommandLineAndRefusesBadValues) {
    // Options with a value and one without are mixed, which shows that each value is taken by the
    // option before it.
    RuntimeOptions o = RuntimeOptions::Parse({"--headless", "--size", "540x960", "--script", "tour.script", "--scene",
                                              "demo", "--language", "Arabic", "--frames", "20", "--data-dir", "d"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.width, 540);
    EXPECT_EQ(o.height, 960);
    EXPECT_EQ(o.scriptFile, "tour.script");
    EXPECT_EQ(o.scene, "demo");
    EXPECT_EQ(o.language, "Arabic");
    EXPECT_EQ(o.frames, 20);
    EXPECT_EQ(o.dataDir, "d");
    EXPECT_TRUE(RuntimeOptions::Parse({"--version"}).version);
    EXPECT_TRUE(RuntimeOptions::Parse({"--help"}).help);

    // The refused lines are an unknown option, a missing value, sizes that are malformed, too
    // small or negative, and frame counts that are no number or below zero. A value that looks
    // like an option is refused as well, so a forgotten value does not swallow the next option.
    for (auto args : std::vector<std::vector<std::string>>{{"--fast"},
                                                           {"--size"},
                                                           {"--size", "720"},
                                                           {"--size", "10x10"},
                                                           {"--size", "720x-5"},
                                                           {"--frames", "many"},
                                                           {"--data-dir", "--headless"},
                                                           {"--script", "-h"},
                                                           {"--frames", "-5"}})
        EXPECT_THROW(RuntimeOptions::Parse(args), std::invalid_argument) << args[0] << " " << args.size();
    // That these arguments throw is already checked in the loop above. This part pins the wording,
    // which names both options.
    try {
        RuntimeOptions::Parse({"--data-dir", "--headless"});
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "--data-dir needs a value, but the next argument is the option --headless");
    }
}

TEST(RuntimeOptionsTest, AWindowWithoutADisplayIsRefusedUnlessHeadless) {
    struct Case {
        const char* display;
        const char* wayland;
        bool headless;
        bool refused;
    };
    // A variable set to the empty string counts as no display, just like an unset one. Either
    // variable alone is enough, and headless needs neither.
    for (Case c : {Case{nullptr, nullptr, false, true}, Case{"", "", false, true}, Case{nullptr, nullptr, true, false},
                   Case{":1", nullptr, false, false}, Case{nullptr, "wayland-0", false, false}}) {
        // A null pointer in the table stands for an unset variable, which setenv cannot express.
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        RuntimeOptions options;
        options.headless = c.headless;
        if (c.refused)
            EXPECT_THROW(options.RequireDisplay(), std::runtime_error) << c.display << c.headless;
        else
            EXPECT_NO_THROW(options.RequireDisplay()) << c.display << c.headless;
    }
    // The environment belongs to the whole process, so the last case's Wayland value must not
    // reach tests that run later.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

TEST(RuntimeOptionsTest, LanguageIsSpeltAsTheKnownOneOrWarnedAbout) {
    // An empty warning means there is nothing to say: the name is known, or no language was asked
    // for.
    EXPECT_EQ(UnknownLanguageWarning("Arabic"), "");
    EXPECT_EQ(UnknownLanguageWarning(""), "");
    std::string warning = UnknownLanguageWarning("Klingon");
    EXPECT_THAT(warning, HasSubstr("Unknown language \"Klingon\""));
    for (const char* known : {"Arabic", "English", "Hebrew", "Japanese", "Russian"})
        EXPECT_THAT(warning, HasSubstr(known));

    TempDir dir;
    RuntimeOptions options;
    options.manualClock = true;
    options.noGraphics = true;
    options.dataDir = dir / "data";
    options.language = "arabic";
    // The option differs from the known name in case alone, and the runtime reports the known
    // spelling.
    EXPECT_EQ(Runtime(options).Language(), "Arabic");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Only a frame whose picture differs from the last presented one is drawn and presented; what
// it shows stays right, and reading the frame still reads the current picture.
TEST(RuntimeTest, AFrameWhereNothingChangedIsNeitherDrawnNorPresented) {
    test::TempDir dir;
    auto runtime = test::MakeRuntime(dir, true, 360, 640);
    // What is tested is the saving of draws, so a machine without GL skips the test.
    if (!runtime->CanDraw()) GTEST_SKIP() << runtime->GraphicsError();
    Object& box = AddRedBox(*runtime);
    // Frames drawn in `frames` frames and as many more as the software renderer, when it falls
    // behind, makes the runtime hold a changed frame back (a real-time watchdog ends them).
    auto drawnFrames = [&](int frames) {
        int drawn = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The loop goes on past the asked number while the last frame held its draw back, so a
        // late draw still counts for the change that caused it and does not leak into the next
        // count.
        for (int i = 0; i < frames || runtime->GetUi().LastDrawSkipped(); ++i) {
            if (std::chrono::steady_clock::now() > deadline) break;
            runtime->StepFrame();
            drawn += runtime->GetEngine().Counters().drawn ? 1 : 0;
        }
        return drawn;
    };
    // The first frame has no earlier picture to match, so it must draw. The ten after it change
    // nothing.
    EXPECT_EQ(drawnFrames(1), 1);
    EXPECT_EQ(drawnFrames(10), 0) << "an idle screen is drawn no more";

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The changes build on one another: the box turns green, moves 20 units right, disappears and
    // comes back. Their order matters for the pixel read at the end.
    const std::vector<Change> changes = {
        {"colour",
         [&] {
             box.GetComponent<ui::Image>()->color = {0, 1, 0, 1};
         }},
        {"place",
         [&] {
             box.Rect().anchoredPosition = {120, -100};
         }},
        {"hidden", [&] { box.SetActive(false); }},
        {"shown", [&] { box.SetActive(true); }},
    };
    for (const Change& change : changes) {
        change.make();
        // Three frames follow a change and one of them draws. Hiding the box costs a draw as well,
        // since the picture without it is new.
        EXPECT_EQ(drawnFrames(3), 1) << change.what;
    }
    // At half scale the moved box starts at 120 * 0.5 = 60, so pixel 70, 50 lies inside it and has
    // the new colour.
    EXPECT_EQ(runtime->ReadFrame().PixelAt(70, 50), (Pixel{0, 255, 0, 255}));
    // One first draw and four changes make 5. The read just before adds none.
    EXPECT_EQ(runtime->GetUi().Stats().framesDrawn, 5u);
}

}  // namespace
}  // namespace engine
