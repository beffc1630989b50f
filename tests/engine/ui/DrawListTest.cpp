/*
 * Compares what the UI draws with geometry worked out by hand. One group of tests places a child
 * rect in a parent and checks that the transform's corners and those from the tree walk agree. The
 * others build small scenes, run a frame and read the resulting draw commands, visible objects and
 * visit counts. Layout and drawing happen in Frame, so a test reads results only after calling it.
 */
#include <map>
#include <vector>

#include "UiTestSupport.h"
#include "engine/gfx/DrawList.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/VisibleTree.h"

namespace engine::ui::test {
namespace {

using Kind = gfx::DrawCommandKind;

// One placement of a child rect and the corners it should get. Size is the anchor span plus
// sizeDelta: stretched over the 400 x 200 parent with {-20, -40} it is 380 x 160, centred on (300,
// 200), so x runs from 110 to 490 and y from 120 to 280. Scale and rotation act about the pivot.
struct CornerCase {
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, position, sizeDelta, scale;
    float rotation;
    // World corners: lower-left, upper-left, upper-right, lower-right.
    std::array<Vec2, 4> expected;
};

// The parent is a 400 x 200 rect with its lower-left corner at (100, 100).
const CornerCase kCorners[] = {
    {"CentredAnchorAndPivot",
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0, 0},
     {40, 20},
     {1, 1},
     0,
     {Vec2{280, 190}, Vec2{280, 210}, Vec2{320, 210}, Vec2{320, 190}}},
    {"TopLeftAnchorWithOffset",
     {0, 1},
     {0, 1},
     {0, 1},
     {10, -5},
     {40, 20},
     {1, 1},
     0,
     {Vec2{110, 275}, Vec2{110, 295}, Vec2{150, 295}, Vec2{150, 275}}},
    {"StretchedWithInsets",
     {0, 0},
     {1, 1},
     {0.5f, 0.5f},
     {0, 0},
     {-20, -40},
     {1, 1},
     0,
     {Vec2{110, 120}, Vec2{110, 280}, Vec2{490, 280}, Vec2{490, 120}}},
    {"ScaledAboutThePivot",
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0, 0},
     {0, 0},
     {40, 20},
     {2, 3},
     0,
     {Vec2{300, 200}, Vec2{300, 260}, Vec2{380, 260}, Vec2{380, 200}}},
    {"RotatedQuarterTurn",
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0.5f, 0.5f},
     {0, 0},
     {40, 20},
     {1, 1},
     90,
     {Vec2{310, 180}, Vec2{290, 180}, Vec2{290, 220}, Vec2{310, 220}}},
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

// Keeps a copy of every visited node under its object, so a test can look up one object's node
// after the walk has ended.
class Collector final : public VisibleTreeVisitor {
public:
    void Visit(const VisibleNode& node) override { nodes[node.object] = node; }
    std::map<const Object*, VisibleNode> nodes;
};

class RectCornerTest : public UiTest, public testing::WithParamInterface<CornerCase> {};

TEST_P(RectCornerTest, WorldCornersAndTheDrawWalkAgree) {
    const CornerCase& c = GetParam();
    Object& parent = Box(canvasObject, "Parent", {100, 100, 400, 200});
    Object& child = parent.CreateChild("Child");
    RectTransform& r = child.Rect();
    r.anchorMin = c.anchorMin;
    r.anchorMax = c.anchorMax;
    r.pivot = c.pivot;
    r.anchoredPosition = c.position;
    r.sizeDelta = c.sizeDelta;
    r.localScale = c.scale;
    // Rotation is in degrees, counter-clockwise with y up. At 90 the lower-left offset (-20, -10)
    // turns into (10, -20), which puts that corner at (310, 180), to the right of the centre.
    r.localRotation = c.rotation;
    Frame();

    auto corners = r.WorldCorners();
    for (int i = 0; i < 4; ++i) ExpectNear(corners[i], c.expected[i]);

    // The walk derives each rect from its parent's instead of asking the core again.
    Collector collector;
    VisibleTree::Walk(ui, collector);
    // at() throws if the walk never reached the child, so a skipped object fails the test instead
    // of comparing an empty node.
    const VisibleNode& node = collector.nodes.at(&child);
    const Rect& l = node.local;
    // The local rect is in the object's own space, before its world transform. The corners are
    // listed in the order WorldCorners uses, so the two can be compared index by index.
    Vec2 walked[4] = {node.world.Apply({l.x, l.y}), node.world.Apply({l.x, l.y + l.height}),
                      node.world.Apply({l.x + l.width, l.y + l.height}), node.world.Apply({l.x + l.width, l.y})};
    for (int i = 0; i < 4; ++i) ExpectNear(walked[i], corners[i]);
}

INSTANTIATE_TEST_SUITE_P(Rects, RectCornerTest, testing::ValuesIn(kCorners),
                         [](const testing::TestParamInfo<CornerCase>& info) { return info.param.name; });

class DrawListTest : public UiTest {
protected:
    // Reduces the last draw list to its command kinds, so a test can check nesting and order in a
    // single comparison.
    std::vector<Kind> Kinds() {
        std::vector<Kind> kinds;
        for (const gfx::DrawCommand& c : ui.LastDrawList().Commands()) kinds.push_back(c.kind);
        return kinds;
    }
};

TEST_F(DrawListTest, DrawsDepthFirstWithMaskClipsAndFrameCoordinates) {
    Object& panel = Box(canvasObject, "Panel", {100, 200, 300, 400});
    panel.AddComponent<Image>().color = {1, 0, 0, 1};
    panel.AddComponent<RectMask>();
    Object& inside = Box(panel, "Inside", {10, 10, 50, 50});
    inside.AddComponent<Image>().cornerRadius = 8;
    // Starts at x = 1000 in a panel 300 wide, so it lies wholly outside the mask and should
    // produce no quad.
    Object& outside = Box(panel, "Outside", {1000, 10, 50, 50});
    outside.AddComponent<Image>();
    Object& after = Box(canvasObject, "After", {0, 0, 10, 10});
    after.AddComponent<Image>();
    Object& hidden = Box(canvasObject, "Hidden", {0, 0, 10, 10});
    hidden.AddComponent<Image>();
    hidden.SetActive(false);
    Frame();

    // The panel's own quad comes before PushClip, so its mask applies to its children only.
    // PopClip has to come before the quad of the next sibling, or that one would be clipped too.
    EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::Quad, Kind::PushClip, Kind::Quad, Kind::PopClip, Kind::Quad}));
    const auto& commands = ui.LastDrawList().Commands();
    // y down from the top of the 1280-pixel frame.
    EXPECT_EQ(commands[0].corners[0], (gfx::Vec2{100, 1280 - 600}));
    // The panel reaches from y = 200 to 600 measured upwards. In frame coordinates its top edge is
    // 1280 - 600 = 680 and its bottom edge 1280 - 200 = 1080, so the clip starts at 680 and is 400
    // high.
    EXPECT_EQ(commands[0].corners[2], (gfx::Vec2{400, 1280 - 200}));
    EXPECT_EQ(commands[1].clip, (gfx::Rect{100, 680, 300, 400}));
    EXPECT_EQ(commands[2].cornerRadius, 8);
    std::vector<Object*> visible = ui.VisibleObjects();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), &outside), 0) << "culled inside the mask";
    EXPECT_EQ(std::count(visible.begin(), visible.end(), &hidden), 0);
}

TEST_F(DrawListTest, CanvasGroupAlphaMultipliesAndTexturesFollowTheirLife) {
    gfx::TextureStore& store = ui.Textures();
    // Four bytes for each of the 4 x 4 pixels, as RGBA8 needs.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 255);
    gfx::TextureRef texture = store.CreatePixels(4, 4, gfx::TextureFormat::RGBA8, pixels);
    Object& group = Box(canvasObject, "Group", {0, 0, 100, 100});
    group.AddComponent<CanvasGroup>().alpha = 0.5f;
    RawImage& raw = Box(group, "Raw", {0, 0, 10, 10}).AddComponent<RawImage>();
    raw.color = {1, 1, 1, 0.8f};
    raw.SetTexture(texture);
    Frame();
    ASSERT_EQ(ui.LastDrawList().Size(), 1u);
    EXPECT_EQ(ui.LastDrawList().Commands()[0].texture, texture.Get());
    // The group's alpha multiplies the image's own: 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ(ui.LastDrawList().Commands()[0].color.a, 0.4f);

    // The local reference is still held, so it is the explicit Destroy, not the loss of the last
    // reference, that makes the raw image give up its texture. The quad is still drawn afterwards,
    // only untextured.
    texture->Destroy();
    EXPECT_EQ(raw.GetTexture(), nullptr);
    Frame();
    ASSERT_EQ(ui.LastDrawList().Size(), 1u);
    EXPECT_EQ(ui.LastDrawList().Commands()[0].texture, nullptr) << "a raw image without texture is its colour";
}

TEST_F(DrawListTest, ListingOfTenThousandCardsVisitsAboutTheCardsOnScreen) {
    Object& view = Box(canvasObject, "Scroll", {0, 0, 720, 1280});
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    Object& content = view.CreateChild("Content");
    content.Rect().anchorMin = {0, 1};
    content.Rect().anchorMax = {1, 1};
    content.Rect().pivot = {0.5f, 1};
    // 5000 rows of 200 units make the content 1,000,000 high. Its anchors span the parent's width,
    // so a sizeDelta of 0 in x keeps it as wide as the view, which fits two cells of 360.
    content.Rect().sizeDelta = {0, 10000 / 2 * 200};
    auto& grid = content.AddComponent<GridLayoutGroup>();
    grid.cellSize = {360, 200};
    grid.constraint = GridConstraint::FixedColumnCount;
    grid.constraintCount = 2;
    scroll.SetContent(&content);
    for (int i = 0; i < 10000; ++i) content.CreateChild("Card" + std::to_string(i)).AddComponent<Image>();
    Frame();

    // 1280 / 200 rows of two, one row cut at the bottom, and the scroll view and its content.
    EXPECT_LE(ui.Stats().lastVisitedObjects, 2 + 2 * 7 + 2);
    // The lower bound guards against a count that is small because the cards were not visited at
    // all: six full rows always fit in 1280.
    EXPECT_GE(ui.Stats().lastVisitedObjects, 2 + 2 * 6);

    // Moves the content up by 500,100 units, so the view begins halfway through row 2500. Card
    // 5000 is in that row and still shows its lower half; card 4990 is in row 2495, which ends at
    // 499,200, above the view.
    content.Rect().anchoredPosition = {0, 200 * 2500.0f + 100};
    Frame();
    std::vector<Object*> visible = ui.VisibleObjects();
    EXPECT_NE(std::find(visible.begin(), visible.end(), content.Child(5000)), visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), content.Child(4990)), visible.end());
    // Leaves room for eight rows, since a scrolled view can cut a row at the top as well as at the
    // bottom.
    EXPECT_LE(ui.Stats().lastVisitedObjects, 2 + 2 * 8 + 2);
}

}  // namespace
}  // namespace engine::ui::test
