/*
 * Checks how labels are drawn and measured, from the glyph commands of the last frame and from the
 * size a fitter gives the label. The tests set text or style, run a frame and then read the draw
 * list, whose positions are frame pixels with y counted from the top. The expected widths are
 * loose bounds, so they do not depend on exact glyph metrics.
 */
#include <algorithm>
#include <stdexcept>

#include "UiTestSupport.h"
#include "engine/gfx/DrawList.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/text/GlyphAtlas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextSystem.h"

namespace engine::ui::test {
namespace {

// The label covers x 100 to 500 and y 100 to 200 on the canvas.
class TextTest : public UiTest {
protected:
    Object& labelObject = Box(canvasObject, "Label", {100, 100, 400, 100});
    Text& label = labelObject.AddComponent<Text>();

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the bodies can use the text
        // system without checking it.
        ASSERT_TRUE(ui.Text()) << "no fonts (package fonts-dejavu-core)";
        label.SetFontSize(24);
    }
    // Returns copies, so a result stays readable after a later frame has replaced the draw list.
    std::vector<gfx::DrawCommand> Glyphs() {
        std::vector<gfx::DrawCommand> glyphs;
        for (const gfx::DrawCommand& c : ui.LastDrawList().Commands())
            if (c.kind == gfx::DrawCommandKind::Glyph) glyphs.push_back(c);
        return glyphs;
    }
    // Without glyphs this gives 1e9 and its counterpart -1e9, so a check such as MinX < 110 or
    // MaxX > 490 fails when nothing was drawn.
    static float MinX(const std::vector<gfx::DrawCommand>& glyphs) {
        float x = 1e9f;
        for (const auto& g : glyphs) x = std::min(x, g.corners[0].x);
        return x;
    }
    static float MaxX(const std::vector<gfx::DrawCommand>& glyphs) {
        float x = -1e9f;
        // Corner 2 lies opposite corner 0: the right and lower edge in frame pixels.
        for (const auto& g : glyphs) x = std::max(x, g.corners[2].x);
        return x;
    }
};

TEST_F(TextTest, GlyphsComeFromAnR8AtlasTextureInsideTheLabel) {
    label.SetText("Hello");
    label.color = {0, 0, 1, 1};
    Frame();
    auto glyphs = Glyphs();
    ASSERT_EQ(glyphs.size(), 5u);
    const gfx::Texture* atlas = glyphs[0].texture;
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->Format(), gfx::TextureFormat::R8);
    auto bytes = atlas->Bytes();
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
        << "the rasterised glyphs reached the texture";
    EXPECT_EQ(glyphs[0].color, (gfx::Color{0, 0, 1, 1}));

    // Glyphs rasterised later into the same page are copied into its texture.
    label.SetText("Quartz jumps");
    Frame();
    const gfx::AtlasPage& page = ui.Text()->Atlas().Page(0);
    // The new letters must land in the same texture, or the byte comparison below would look at
    // the wrong one.
    ASSERT_EQ(Glyphs()[0].texture, atlas);
    EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.end(), atlas->Bytes().begin()));
    // The label's rect in frame pixels: x 100..500, y 1080..1180.
    for (const auto& g : glyphs) {
        // These are still the five glyphs of "Hello" from the first frame.
        EXPECT_GE(g.corners[0].x, 100);
        EXPECT_LE(g.corners[2].x, 500);
        EXPECT_GE(g.corners[0].y, 1080);
        EXPECT_LE(g.corners[2].y, 1180);
    }
}

TEST_F(TextTest, StartAlignmentFollowsTheReadingDirection) {
    label.SetAlignment(HorizontalAlignment::Start, VerticalAlignment::Top);
    label.SetText("Hello");
    Frame();
    // The label starts at 100, so the text begins within 10 units of its left edge; the Arabic
    // text must end as close to the right edge at 500.
    EXPECT_LT(MinX(Glyphs()), 110);
    label.SetText("مرحبا بالعالم");
    Frame();
    EXPECT_GT(MaxX(Glyphs()), 490);
    // Rules out a line that reaches the right edge merely by filling the whole label.
    EXPECT_GT(MinX(Glyphs()), 200);
}

TEST_F(TextTest, FitterFollowsTheTextAndItsStyle) {
    // Without wrapping, the preferred width is that of the whole line and can grow with the text.
    label.SetWrapping(TextWrapping::NoWrap);
    auto& fitter = labelObject.AddComponent<ContentSizeFitter>();
    fitter.horizontalFit = FitMode::PreferredSize;
    fitter.verticalFit = FitMode::PreferredSize;
    label.SetText("Download");
    Frame();
    Vec2 normal = labelObject.Rect().Size();
    EXPECT_GT(normal.x, 60);
    EXPECT_LT(normal.x, 200);
    EXPECT_GT(normal.y, 20);

    label.SetFontStyle(FontStyle::Bold);
    Frame();
    EXPECT_GT(labelObject.Rect().Size().x, normal.x);
    label.SetText("Download the mod");
    Frame();
    // Twice as many characters, still in bold; 1.6 leaves room for narrow letters and spaces.
    EXPECT_GT(labelObject.Rect().Size().x, normal.x * 1.6f);
}

TEST_F(TextTest, WrappedHeightGrowsWithTheLines) {
    labelObject.AddComponent<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
    label.SetText("one");
    Frame();
    float oneLine = labelObject.Rect().Size().y;
    label.SetText("one two three four five six seven eight nine ten eleven twelve thirteen");
    Frame();
    // At least a second line is needed to pass; the bound is a little under 2 to leave some slack.
    EXPECT_GT(labelObject.Rect().Size().y, oneLine * 1.9f);
    // Only the height is fitted, so the width the text wraps at stays as it was.
    EXPECT_FLOAT_EQ(labelObject.Rect().Size().x, 400);
}

TEST_F(TextTest, AutoSizePicksTheLargestFittingSizeAtAnyCanvasScale) {
    label.SetAutoSize(true);
    label.SetAutoSizeRange(10, 60);
    label.SetText("A rather long line of text");
    Frame();
    float resolved = label.ResolvedFontSize();
    EXPECT_GE(resolved, 10);
    // Staying under the maximum shows that the line really had to shrink to fit.
    EXPECT_LT(resolved, 60);
    float width = MaxX(Glyphs()) - MinX(Glyphs());

    // Twice the screen: the same size in canvas units, glyphs rasterised twice as large.
    ui.SetScreenSize(1440, 2560);
    Frame();
    EXPECT_NEAR(label.ResolvedFontSize(), resolved, 1);
    // Widths from the draw list are in pixels, so they double with the screen, while the resolved
    // size above stays within 1 of its old value.
    EXPECT_NEAR(MaxX(Glyphs()) - MinX(Glyphs()), 2 * width, 0.1f * width);
}

TEST_F(TextTest, SizesThatAreNotPositiveAreRefused) {
    EXPECT_THROW(label.SetFontSize(0), std::invalid_argument);
    EXPECT_THROW(label.SetAutoSizeRange(-1, 20), std::invalid_argument);
    // The refused call leaves the 24 from SetUp in force.
    EXPECT_FLOAT_EQ(label.FontSize(), 24);
}

}  // namespace
}  // namespace engine::ui::test
