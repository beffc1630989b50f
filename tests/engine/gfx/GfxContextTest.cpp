/*
 * Tests pointer input, the opening and closing of a GL context, work on helper threads and drawing
 * with a Renderer. The usual path is to open a context, make a renderer on it and a texture store,
 * begin a frame, draw a list, present, and read the pixels back. Two tests need a special
 * environment, a window display or a system without GL, and fail with a hint when run outside it.
 * Tests that depend on Mesa's cache variables set them through a shared helper, since the
 * environment belongs to the whole process.
 */
#include "GfxTestSupport.h"

#include "engine/gfx/DrawList.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/PointerTracker.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace engine::gfx {
namespace {

// Turns events into one line of text, so that a mismatch can be read at a glance. A move is a drag
// when the pointer is pressed and a hover otherwise. Each event ends with a semicolon and a space,
// which is why the expected strings do too.
std::string Describe(const std::vector<InputEvent>& events) {
    std::ostringstream out;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEventKind::PointerDown:
                out << "down";
                break;
            case InputEventKind::PointerMove:
                out << (e.pressed ? "drag" : "hover");
                break;
            case InputEventKind::PointerUp:
                out << "up";
                break;
            default:
                out << "other";
                break;
        }
        out << " " << e.x << "," << e.y << "; ";
    }
    return out.str();
}

// One pointer serves both mouse and touch: whichever goes down first owns it until its own
// release, and input from the other is dropped meanwhile.
TEST(PointerTrackerTest, MouseAndFirstFingerShareOnePointer) {
    struct Case {
        const char* name;
        std::function<void(PointerTracker&, std::vector<InputEvent>&)> input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"MouseClickAndHover",
         [](PointerTracker& p, auto& out) {
             p.MouseMove(1, 1, out);
             p.MouseDown(2, 2, out);
             p.MouseMove(3, 3, out);
             p.MouseUp(4, 4, out);
         },
         "hover 1,1; down 2,2; drag 3,3; up 4,4; "},
        {"SecondFingerIsIgnored",
         [](PointerTracker& p, auto& out) {
             // The first argument is the finger's id. Finger 7 is down first, so the events of
             // finger 8 leave no trace, not even its release.
             p.FingerDown(7, 1, 1, out);
             p.FingerDown(8, 9, 9, out);
             p.FingerMove(8, 9, 8, out);
             p.FingerMove(7, 2, 2, out);
             p.FingerUp(8, 9, 7, out);
             p.FingerUp(7, 3, 3, out);
         },
         "down 1,1; drag 2,2; up 3,3; "},
        {"MouseIsIgnoredWhileAFingerIsDown",
         [](PointerTracker& p, auto& out) {
             // The mouse is ignored completely here, including its release, which must not end the
             // finger's press.
             p.FingerDown(1, 5, 5, out);
             p.MouseMove(6, 6, out);
             p.MouseDown(6, 6, out);
             p.MouseUp(6, 6, out);
             p.FingerUp(1, 5, 6, out);
         },
         "down 5,5; up 5,6; "},
        {"FingerIsIgnoredWhileTheMouseIsDown",
         [](PointerTracker& p, auto& out) {
             p.MouseDown(1, 1, out);
             p.FingerDown(3, 2, 2, out);
             p.FingerUp(3, 2, 2, out);
             p.MouseUp(1, 2, out);
         },
         "down 1,1; up 1,2; "},
        {"UpWithoutDownIsDropped",
         [](PointerTracker& p, auto& out) {
             // A release with no press before it produces no event, so listeners do not see an
             // unpaired up.
             p.MouseUp(1, 1, out);
             p.FingerUp(1, 1, 1, out);
         },
         ""},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, so that a press cannot carry over into the next.
        PointerTracker tracker;
        std::vector<InputEvent> events;
        c.input(tracker, events);
        EXPECT_EQ(Describe(events), c.expected) << c.name;
        // Every case ends with its presses released, so the tracker must be up again.
        EXPECT_FALSE(tracker.IsDown()) << c.name;
    }
}

// Questions about a closed context get harmless answers, while calls that need GL throw.
TEST(GfxContextTest, ClosedContextRefusesFrameWork) {
    GfxContext context;
    EXPECT_FALSE(context.IsOpen());
    EXPECT_EQ(context.Backend(), ContextBackend::None);
    EXPECT_EQ(context.Width(), 0);
    EXPECT_TRUE(context.PollEvents().empty());
    EXPECT_THROW(context.ReadPixels(), std::logic_error);
    EXPECT_THROW(context.BeginFrame({}), std::logic_error);
    // A size of zero is a caller's mistake and throws, unlike a failure to get a context, which
    // Open reports by returning false.
    EXPECT_THROW((void)context.Open({.width = 0, .height = 10}), std::invalid_argument);
    TextureStore store;
    EXPECT_THROW(Renderer(context, store), std::logic_error);
}

// A second Open without a Close between is refused with an exception.
TEST(GfxContextTest, OpeningTwiceIsAMistake) {
    GfxContext context;
    ASSERT_TRUE(context.Open({.width = 8, .height = 8})) << context.Error();
    EXPECT_THROW((void)context.Open({.width = 8, .height = 8}), std::logic_error);
    context.Close();
    EXPECT_FALSE(context.IsOpen());
    // Closed, it opens again.
    ASSERT_TRUE(context.Open({.width = 4, .height = 4})) << context.Error();
}

// Checks which environment settings leave the driver's shader cache on. It takes both no switch
// that turns it off and a folder that exists or can be made.
TEST(GfxContextTest, DriverShaderCacheIsOnUnlessTurnedOffOrWithoutAFolder) {
    test::TempDir dir;
    const std::string folder = dir.Path().string();
    // An ordinary file: no folder can be made below it, so paths through it stand for a cache
    // location that cannot be used.
    test::WriteFile(dir.Path() / "file", {1});
    struct Case {
        std::vector<std::pair<const char*, std::string>> settings;
        bool on;
    };
    // The cases also fix the precedence. MESA_SHADER_CACHE_DISABLE, when set, decides over
    // MESA_GLSL_CACHE_DISABLE, even with the value false. A cache folder that is named but cannot
    // be used turns the cache off, with no fallback to HOME.
    const Case cases[] = {
        {{{"MESA_SHADER_CACHE_DIR", folder}}, true},
        {{{"MESA_SHADER_CACHE_DISABLE", "true"}, {"MESA_SHADER_CACHE_DIR", folder}}, false},
        {{{"MESA_SHADER_CACHE_DISABLE", "1"}, {"HOME", folder}}, false},
        {{{"MESA_SHADER_CACHE_DISABLE", "YES"}, {"HOME", folder}}, false},
        {{{"MESA_GLSL_CACHE_DISABLE", "true"}, {"HOME", folder}}, false},
        {{{"MESA_SHADER_CACHE_DISABLE", "false"}, {"MESA_GLSL_CACHE_DISABLE", "true"}, {"HOME", folder}}, true},
        {{{"MESA_SHADER_CACHE_DISABLE", "0"}, {"MESA_SHADER_CACHE_DIR", folder}}, true},
        // The driver makes a missing folder, but not below a file.
        {{{"MESA_SHADER_CACHE_DIR", folder + "/new/cache"}}, true},
        {{{"MESA_SHADER_CACHE_DIR", folder + "/file/cache"}}, false},
        {{{"MESA_GLSL_CACHE_DIR", folder + "/file/cache"}, {"HOME", folder}}, false},
        {{{"XDG_CACHE_HOME", folder + "/file"}, {"HOME", folder}}, false},
        {{{"HOME", folder + "/file"}}, false},
        {{{"HOME", folder}}, true},
        {{}, false},
    };
    test::ShaderCacheSettings environment;
    for (const Case& c : cases) {
        // Without this, variables set by the previous case would still count in this one.
        environment.Clear();
        std::string described;
        for (const auto& [name, value] : c.settings) {
            // setenv copies the value, and the 1 makes it replace one that is already set.
            setenv(name, value.c_str(), 1);
            described += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(GfxContext::DriverShaderCacheOn(), c.on) << described;
    }
}

TEST(GfxContextTest, ThreadsWithContextsOfTheirOwnNeedOneCurrentToCopy) {
    std::atomic<int> ran{0};
    // A new thread has no context current, so nothing is there to copy: no helper starts and the
    // work does not run.
    std::jthread([&] { EXPECT_TRUE(GfxContext::StartWithContextsOfTheirOwn(2, [&] { ++ran; }).empty()); }).join();
    EXPECT_EQ(ran, 0);
    GfxContext context;
    ASSERT_TRUE(context.Open({.width = 8, .height = 8, .headlessBackend = HeadlessBackend::EglSurfaceless}))
        << context.Error();
    context.MakeCurrent();
    // The count of runs is read straight after this statement, so the work has to be over once the
    // returned list is gone.
    EXPECT_EQ(GfxContext::StartWithContextsOfTheirOwn(3, [&] { ++ran; }).size(), 3u);
    EXPECT_EQ(ran, 3);
    // Each asks in its turn whether it is still wanted before it makes a context.
    std::atomic<int> asked{0};
    // The question is true for the first thread that asks and false for the other two. All three
    // threads start and ask, but one does the work, which takes `ran` from 3 to 4.
    EXPECT_EQ(GfxContext::StartWithContextsOfTheirOwn(
                  3, [&] { ++ran; }, [&] { return asked++ == 0; })
                  .size(),
              3u);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ran, 4);
}

// Opened on a helper thread, the context is lent there until the open is decided: a renderer
// made meanwhile builds there, work lent meanwhile follows it in order with the context current,
// and the first frame here waits for all of it. An open that fails (a frame wider than GL allows)
// runs none of it; the wait closes the context, the renderer never becomes ready, and the frame
// calls that waited do nothing.
TEST(GfxContextTest, OpenedOnAHelperThreadTheWorkLentMeanwhileFollowsThere) {
    struct Case {
        int width;
        bool opens;
    };
    // 16 pixels is a width that works; 1 << 20 is 1048576, too wide for a framebuffer, so that
    // open fails on the helper thread.
    for (Case c : {Case{16, true}, Case{1 << 20, false}}) {
        GfxContext context;
        TextureStore store;
        std::atomic<int> released{0};
        context.OpenOnHelper({.width = c.width, .height = 8}, [&] { ++released; });
        // While the open is undecided the context answers as if it had succeeded, with the size
        // that was asked for, in the failing case too.
        EXPECT_TRUE(context.IsOpen());
        EXPECT_EQ(context.Backend(), ContextBackend::EglSurfaceless);
        EXPECT_EQ(context.Width(), c.width);
        Renderer renderer(context, store);
        // Written on the helper thread, read here once it is joined.
        std::vector<std::string> ran;
        for (const char* name : {"first", "second"})
            (void)context.Lend([&, name] {
                // `name` is captured by value because the loop moves on while the work may still
                // be waiting; the rest is captured by reference and outlives it.
                ran.push_back(std::string(name) + (context.Description().starts_with("OpenGL ES") ? " current" : ""));
            });
        // From here the frame calls run in both cases: after a failed open they must return
        // without effect and without throwing.
        context.BeginFrame({0, 0, 1, 1});
        DrawList list;
        list.AddRect({0, 0, 4, 4}, {1, 0, 0, 1});
        renderer.Draw(list);
        context.Present();
        EXPECT_FALSE(context.IsLent()) << c.width;
        EXPECT_GE(released, 1) << c.width;
        EXPECT_EQ(context.IsOpen(), c.opens) << context.Error();
        EXPECT_EQ(renderer.Ready(), c.opens);
        // Empty in the failing case too: the reason is kept by the context, and the renderer
        // reports no error of its own.
        EXPECT_EQ(renderer.Error(), "");
        if (c.opens) {
            EXPECT_EQ(ran, (std::vector<std::string>{"first current", "second current"}));
            EXPECT_GT(renderer.MaxTextureSize(), 0);
            EXPECT_EQ(store.MaxTextureSize(), renderer.MaxTextureSize());
            const Image frame = context.ReadPixels();
            // The rectangle covers x and y from 0 to 4, so (1, 1) is red, while (8, 1) lies
            // outside it and shows the blue the frame was cleared to.
            EXPECT_EQ(frame.PixelAt(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
            EXPECT_EQ(frame.PixelAt(8, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        } else {
            EXPECT_TRUE(ran.empty());
            EXPECT_THAT(context.Error(), ::testing::HasSubstr("framebuffer is incomplete"));
            // After the failed open the context counts as closed, so reading pixels throws as it
            // does for one never opened.
            EXPECT_THROW(context.ReadPixels(), std::logic_error);
        }
    }
}

// Run under a virtual X server by its own CTest entry (GfxContextWindowedTest.UnderXvfb).
TEST(GfxContextWindowedTest, RealWindowDrawsPresentsAndReadsBack) {
    const char* display = std::getenv("DISPLAY");
    // A variable that is set but empty counts as no display.
    ASSERT_TRUE(display && *display) << "no DISPLAY: run through the CTest entry GfxContextWindowedTest.UnderXvfb";
    // With the driver's shader cache on, the warm-up's helpers make their contexts on the
    // window's display.
    test::TempDir cacheDir;
    test::ShaderCacheSettings environment;
    setenv("MESA_SHADER_CACHE_DIR", cacheDir.Path().c_str(), 1);
    GfxContext context;
    ASSERT_TRUE(context.Open({.width = 160, .height = 120, .headless = false, .title = "modshelf test"}))
        << context.Error();
    EXPECT_EQ(context.Backend(), ContextBackend::SdlWindow);
    EXPECT_EQ(context.Width(), 160);
    EXPECT_EQ(context.Height(), 120);
    // The helpers' contexts are made from the one current on this thread, so it has to be current
    // before they start.
    context.MakeCurrent();
    bool ran = false;
    EXPECT_EQ(GfxContext::StartWithContextsOfTheirOwn(1, [&] { ran = true; }).size(), 1u);
    EXPECT_TRUE(ran) << "no context without a surface on the window's display";
    TextureStore store;
    {
        // The inner scope ends the renderer before the context is closed below.
        Renderer renderer(context, store);
        // Asked for before the first call to Ready and before any frame, so the warm-up is wanted
        // from the start.
        renderer.SetWarmUp(true);
        (void)renderer.Ready();
        DrawList list;
        list.AddRect({0, 0, 80, 120}, {1, 0, 0, 1});
        for (int frame = 0; frame < 3; ++frame) {
            (void)context.PollEvents();
            context.BeginFrame({0, 0, 1, 1});
            renderer.Draw(list);
            context.Present();
        }
        Image image = context.ReadPixels();
        // The rectangle fills the left 80 of 160 columns: column 10 is red and column 150 keeps
        // the blue of the clear.
        EXPECT_EQ(image.PixelAt(10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(image.PixelAt(150, 110), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        const unsigned cores = std::thread::hardware_concurrency();
        // One core is left to the main thread, up to the renderer's limit: with 4 cores that is
        // the smaller of the limit and 3. hardware_concurrency may return 0 when the number is
        // unknown; the test for more than one core then gives 0 and keeps the unsigned subtraction
        // from wrapping round.
        EXPECT_EQ(renderer.WarmUpHelpers(),
                  static_cast<int>(
                      std::min(static_cast<unsigned>(Renderer::WarmUpHelpersAtMost()), cores > 1 ? cores - 1 : 0)));
    }
    context.Close();
}

// Run by its own CTest entry with no EGL vendor library, so that no GL exists at all.
TEST(GfxContextNoGlTest, OpenReportsFailureAndTexturesStillWork) {
    // The variable shows that the special CTest entry is in charge. On a machine with GL the
    // expected failures below would not happen.
    ASSERT_TRUE(std::getenv("MODSHELF_EXPECT_NO_GL"))
        << "run through the CTest entry GfxContextNoGlTest.WithoutEglVendor, which hides every EGL vendor";
    GfxContext context;
    // A system without GL is an ordinary failure: Open returns false and leaves a message, and it
    // does not throw. A window request fails in the same way.
    EXPECT_FALSE(context.Open({.width = 64, .height = 64}));
    EXPECT_FALSE(context.IsOpen());
    EXPECT_NE(context.Error(), "");
    EXPECT_FALSE(context.Open({.width = 64, .height = 64, .headless = false}));
    TextureStore store;
    // An 8 by 8 image is 2 by 2 blocks of 4 by 4 pixels, at 8 bytes each for this format: 32
    // bytes. The texture can be created and measured with no GL behind it.
    TextureRef texture = store.CreateCompressed(8, 8, TextureFormat::ETC2_RGB8, std::vector<std::uint8_t>(32));
    EXPECT_EQ(texture->Width(), 8);
    // No renderer has told the store the driver's real limit, so the default still stands.
    EXPECT_EQ(store.MaxTextureSize(), TextureStore::kDefaultMaxTextureSize);
    EXPECT_THROW(Renderer(context, store), std::logic_error);
}

}  // namespace
}  // namespace engine::gfx
