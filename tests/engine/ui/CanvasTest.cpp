/*
 * Checks how canvas units map to screen pixels and how cameras judge and are found. The
 * parameterised test sets a screen size and match value, lays out one frame and compares the
 * scale, the canvas size and a stretched child's corners. The remaining tests use the plain
 * fixture, whose screen is 720 by 1280 pixels until a test changes it.
 */
#include <cmath>

#include "UiTestSupport.h"
#include "engine/ui/Camera.h"

namespace engine::ui::test {
namespace {

// The scale blends the width ratio and the height ratio against a 720 x 1280 reference. For 1440 x
// 1280 the ratios are 2 and 1: match 0 takes 2, match 1 takes 1, and 0.5 gives their geometric
// mean, the square root of 2.
struct ScaleCase {
    int width, height;
    float match;
    float scale;
};

// GoogleTest finds this by argument type when it prints a parameter, so it has to stay in the
// namespace of ScaleCase.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.width << "x" << c.height << " match " << c.match; }

class CanvasScaleTest : public UiTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(CanvasScaleTest, ScalesFromTheReferenceAndCoversTheScreenInPixels) {
    const ScaleCase& c = GetParam();
    canvas.matchWidthOrHeight = c.match;
    ui.SetScreenSize(c.width, c.height);
    Object& full = canvasObject.CreateChild("Full");
    full.Rect().Stretch();
    Frame();

    EXPECT_NEAR(canvas.ScaleFactor(), c.scale, 1e-4f);
    // The canvas measures itself in its own units, so its size times the scale gives the screen
    // again: 1080 pixels at scale 1.5 are 720 units.
    EXPECT_NEAR(canvas.Size().x, c.width / c.scale, 1e-2f);
    EXPECT_NEAR(canvas.Size().y, c.height / c.scale, 1e-2f);
    auto corners = full.Rect().WorldCorners();
    ExpectNear(corners[0], {0, 0}, 1e-2f);
    ExpectNear(corners[2], {static_cast<float>(c.width), static_cast<float>(c.height)}, 1e-2f);
}

INSTANTIATE_TEST_SUITE_P(Screens, CanvasScaleTest,
                         testing::Values(ScaleCase{720, 1280, 0, 1}, ScaleCase{1080, 1920, 0, 1.5f},
                                         ScaleCase{1440, 1280, 0, 2}, ScaleCase{1440, 1280, 1, 1},
                                         ScaleCase{1440, 1280, 0.5f, std::sqrt(2.0f)}, ScaleCase{360, 640, 1, 0.5f}),
                         [](const testing::TestParamInfo<ScaleCase>& info) {
                             // Test names must be unique and may not contain a dot, so the match
                             // value is written in hundredths: 0.5 becomes "1440x1280Match50".
                             // Without it the three 1440 x 1280 cases would share a name.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "Match" + std::to_string(static_cast<int>(info.param.match * 100));
                         });

TEST_F(UiTest, CanvasFollowsAScreenResizeAtTheNextLayout) {
    Object& full = canvasObject.CreateChild("Full");
    full.Rect().Stretch();
    Frame();
    ui.SetScreenSize(1440, 2560);
    // The new size has no effect on the scale until a frame lays out the canvas. Both ratios are
    // then 2, so the match value plays no part.
    EXPECT_EQ(canvas.ScaleFactor(), 1);
    Frame();
    EXPECT_EQ(canvas.ScaleFactor(), 2);
    ExpectNear(full.Rect().WorldCorners()[2], {1440, 2560});
}

TEST_F(UiTest, CameraScreenIncludesZeroAndExcludesTheFullSize) {
    Camera& camera = engine.CreateObject("Camera").AddComponent<Camera>();
    struct Point {
        Vec2 p;
        bool on;
    };
    // Both axes are half-open ranges: 0 is on screen, 719.5 still is, and 720 is not.
    for (Point point : {Point{{0, 0}, true}, Point{{719.5f, 1279.5f}, true}, Point{{720, 10}, false},
                        Point{{10, 1280}, false}, Point{{-0.01f, 10}, false}, Point{{10, -0.01f}, false}})
        EXPECT_EQ(camera.IsOnScreen(camera.WorldToScreenPoint(point.p)), point.on) << point.p.x << "," << point.p.y;

    // A rect spanning the full width: its left corners are on screen, its right ones are not.
    Object& wide = Box(canvasObject, "Wide", {0, 100, 720, 50});
    Frame();
    int onScreen = 0;
    for (Vec2 corner : wide.Rect().WorldCorners()) onScreen += camera.IsOnScreen(camera.WorldToScreenPoint(corner));
    // The corners at x = 0 count and those at x = 720 do not, although the rect exactly fills the
    // width.
    EXPECT_EQ(onScreen, 2);
    EXPECT_EQ(camera.PixelWidth(), 720);
    EXPECT_EQ(camera.PixelHeight(), 1280);
}

TEST_F(UiTest, MainCameraPrefersTheTaggedOneAndIsNullWithoutCameras) {
    EXPECT_EQ(Camera::Main(engine), nullptr);
    Camera& first = engine.CreateObject("First").AddComponent<Camera>();
    Object& taggedObject = engine.CreateObject("Main");
    taggedObject.SetTag("MainCamera");
    Camera& tagged = taggedObject.AddComponent<Camera>();
    // The untagged camera was created first, so creation order alone would have picked it. Once
    // the tagged object is destroyed, the lookup falls back to it without a frame in between.
    EXPECT_EQ(Camera::Main(engine), &tagged);
    engine.Destroy(taggedObject);
    EXPECT_EQ(Camera::Main(engine), &first);
}

}  // namespace
}  // namespace engine::ui::test
