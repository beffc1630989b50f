#include <memory>

#include "UiTestSupport.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/Renderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"

namespace engine::ui::test {
namespace {

// With a GL context attached the render stage draws the list; without one (the other tests)
// it only builds it.
TEST_F(UiTest, RenderStageDrawsThroughTheAttachedRenderer) {
    gfx::GfxContext context;
    gfx::ContextOptions options;
    options.width = 96;
    options.height = 64;
    ASSERT_TRUE(context.Open(options)) << "no GL (Mesa's llvmpipe, package libgl1-mesa-dri): " << context.Error();
    auto renderer = std::make_unique<gfx::Renderer>(context, ui.Textures());
    ui.AttachGraphics(&context, renderer.get());
    EXPECT_EQ(ui.ScreenWidth(), 96);
    canvas.referenceResolution = {96, 64};

    Object& red = Box(canvasObject, "Red", {10, 10, 20, 20});
    red.AddComponent<Image>().color = {1, 0, 0, 1};
    red.AddComponent<RectMask>();
    Box(red, "Blue", {10, 0, 40, 10}).AddComponent<Image>().color = {0, 0, 1, 1};
    Frame();

    gfx::Image frame = context.ReadPixels();
    auto at = [&](int x, int y) { return frame.PixelAt(x, 64 - 1 - y); };  // y up, as the world
    EXPECT_EQ(at(12, 25), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(25, 15), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(40, 15), (std::array<std::uint8_t, 4>{0, 0, 0, 255})) << "clipped by the mask";

    ui.AttachGraphics(nullptr, nullptr);
    renderer.reset();
    context.Close();
}

}  // namespace
}  // namespace engine::ui::test
