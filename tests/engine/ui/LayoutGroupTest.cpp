/*
 * Checks where the vertical, horizontal and grid groups put their children, and how
 * ContentSizeFitter sizes a container from them. The tests add a group to a shared container, give
 * it children, run a frame and compare world bounds or sizes, because a child has its place only
 * once a frame has done the layout. Rects read x, y, width, height with y growing upwards, so
 * stacking down from the top at 700 means subtracting. The last fixture fills the same container
 * with ten thousand cards and counts grid passes, to show which changes cost a layout and which
 * cost none.
 */
#include <vector>

#include "UiTestSupport.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace engine::ui::test {
namespace {

// Every TEST_F gets a fresh fixture object, so the container starts without a group and the child
// numbering starts at zero.
class LayoutTest : public UiTest {
protected:
    // A 400 x 600 container with its lower-left corner at (100, 100); its top is at y = 700.
    Object& container = Box(canvasObject, "Container", {100, 100, 400, 600});

    // The size matters only on an axis the group leaves alone: the stacking tests pass real sizes,
    // while the grid tests pass {1, 1}, which the cell size replaces. The running number keeps
    // names distinct across parents too.
    Object& Child(Object& parent, Vec2 size) {
        Object& o = parent.CreateChild("Child" + std::to_string(_made++));
        o.Rect().sizeDelta = size;
        o.AddComponent<Image>();
        return o;
    }
    // World coordinates, so expected numbers include the container's own offset of 100 on both
    // axes.
    static Rect Bounds(const Object& o) { return o.Rect().WorldBounds(); }

private:
    int _made = 0;
};

TEST_F(LayoutTest, VerticalGroupStacksFromTheTopWithPaddingAndSpacing) {
    auto& group = container.AddComponent<VerticalLayoutGroup>();
    // The order is left, right, top, bottom: 20 moves the children to x = 120, and the third value
    // lowers the first child's top to 690.
    group.padding = {20, 0, 10, 10};
    group.spacing = 5;
    Object& a = Child(container, {100, 100});
    Object& b = Child(container, {80, 50});
    Object& c = Child(container, {60, 20});
    Frame();

    // y is the lower edge of a child: 700 - 10 - 100 = 590, then 590 - 5 - 50 = 535, then 535 - 5
    // - 20 = 510.
    EXPECT_EQ(Bounds(a), (Rect{120, 590, 100, 100}));
    EXPECT_EQ(Bounds(b), (Rect{120, 535, 80, 50}));
    EXPECT_EQ(Bounds(c), (Rect{120, 510, 60, 20}));
    // Axis 1 is the height, a sum along the stack with both paddings; axis 0 is the width, the
    // widest child plus the padding.
    EXPECT_FLOAT_EQ(group.PreferredSize(1), 10 + 100 + 5 + 50 + 5 + 20 + 10);
    EXPECT_FLOAT_EQ(group.PreferredSize(0), 20 + 100);

    // A child made now has its place only after this frame's layout.
    Object& d = Child(container, {40, 40});
    // 465 is the place it will get, 510 - 5 - 40.
    EXPECT_NE(Bounds(d).y, 465);
    Frame();
    EXPECT_EQ(Bounds(d), (Rect{120, 465, 40, 40}));
}

TEST_F(LayoutTest, VerticalGroupReversedAlignedAndControllingWidth) {
    auto& group = container.AddComponent<VerticalLayoutGroup>();
    group.reverseArrangement = true;
    group.childAlignment = Alignment::LowerRight;
    group.childControlWidth = true;
    group.childForceExpandWidth = true;
    group.padding = {10, 10, 0, 0};
    Object& a = Child(container, {100, 100});
    Object& b = Child(container, {80, 50});
    Frame();

    // Last child first, the block at the bottom, every child as wide as the inside.
    EXPECT_EQ(Bounds(b), (Rect{110, 200, 380, 50}));
    // The width is 400 - 10 - 10 = 380 from x = 110, replacing the children's own 100 and 80.
    // Child a fills 100 to 200 and b stands on top of it at 200.
    EXPECT_EQ(Bounds(a), (Rect{110, 100, 380, 100}));
}

TEST_F(LayoutTest, HorizontalGroupGivesFlexibleChildrenTheRoomLeft) {
    auto& group = container.AddComponent<HorizontalLayoutGroup>();
    group.childControlWidth = true;
    group.childControlHeight = true;
    group.spacing = 10;
    Object& fixed = Child(container, {0, 0});
    // With both axes controlled the child's own size of zero does not count; the group takes its
    // measure from the LayoutElement.
    fixed.AddComponent<LayoutElement>().SetPreferredSize({100, 50});
    Object& flexible = Child(container, {0, 0});
    auto& element = flexible.AddComponent<LayoutElement>();
    element.SetPreferredSize({50, 60});
    element.SetFlexibleSize({1, 0});
    Frame();

    EXPECT_EQ(Bounds(fixed), (Rect{100, 650, 100, 50}));
    // The preferred widths and the gap use 100 + 10 + 50 of 400. The 240 left go to the one child
    // with a flexible width, so 50 + 240 = 290. Its flexible height is 0, so it keeps 60 and hangs
    // from the top at 700.
    EXPECT_EQ(Bounds(flexible), (Rect{210, 640, 290, 60}));

    // A changed preferred size lays the group out again by itself.
    element.SetPreferredSize({50, 80});
    Frame();
    // Only the height follows: 700 - 80 = 620, with the width still 290.
    EXPECT_EQ(Bounds(flexible), (Rect{210, 620, 290, 80}));
}

TEST_F(LayoutTest, GridFillsTwoColumnsAndReversesOnRequest) {
    auto& grid = container.AddComponent<GridLayoutGroup>();
    grid.cellSize = {150, 100};
    grid.spacing = {10, 20};
    grid.padding = {5, 0, 5, 0};
    grid.constraint = GridConstraint::FixedColumnCount;
    grid.constraintCount = 2;
    std::vector<Object*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(&Child(container, {1, 1}));
    Frame();

    // Cells repeat every cell size plus spacing, 160 across and 120 down, from the padded corner
    // (105, 695). cell(0, 2) therefore has its lower edge at 695 - 100 - 240 = 355.
    auto cell = [](int column, int row) {
        return Rect{105 + 160.0f * static_cast<float>(column), 695 - 100 - 120.0f * static_cast<float>(row), 150, 100};
    };
    EXPECT_EQ(Bounds(*cells[0]), cell(0, 0));
    EXPECT_EQ(Bounds(*cells[1]), cell(1, 0));
    EXPECT_EQ(Bounds(*cells[2]), cell(0, 1));
    EXPECT_EQ(Bounds(*cells[4]), cell(0, 2));
    EXPECT_EQ(grid.ColumnCount(), 2);
    // Five children in two columns need a third row for the last one.
    EXPECT_EQ(grid.RowCount(), 3);

    // Setting the field is enough, with no call to mark the layout dirty. Child 4 then takes the
    // first cell and child 0 the last used one, in the third row.
    grid.reverseArrangement = true;
    Frame();
    EXPECT_EQ(Bounds(*cells[4]), cell(0, 0));
    EXPECT_EQ(Bounds(*cells[3]), cell(1, 0));
    EXPECT_EQ(Bounds(*cells[0]), cell(0, 2));
}

TEST_F(LayoutTest, SizeFitterGrowsTheContentWithTheGrid) {
    // Pivot and position both move to the top-left corner, so the rect stays where it was and a
    // later change of height moves only its lower edge.
    container.Rect().pivot = {0, 1};
    container.Rect().anchoredPosition = {100, 700};
    auto& grid = container.AddComponent<GridLayoutGroup>();
    grid.cellSize = {100, 100};
    grid.spacing = {0, 10};
    grid.padding = {0, 0, 5, 5};
    grid.constraint = GridConstraint::FixedColumnCount;
    grid.constraintCount = 2;
    container.AddComponent<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
    for (int i = 0; i < 3; ++i) Child(container, {1, 1});
    Frame();
    // Three children make two rows, 220 in all with the spacing between them and the padding above
    // and below.
    EXPECT_FLOAT_EQ(container.Rect().Size().y, 5 + 100 + 10 + 100 + 5);
    EXPECT_FLOAT_EQ(container.Rect().Size().x, 400) << "the width is not fitted";

    Child(container, {1, 1});
    Child(container, {1, 1});
    Frame();
    // Five children make three rows with two gaps, 330 in all.
    EXPECT_FLOAT_EQ(container.Rect().Size().y, 5 + 3 * 100 + 2 * 10 + 5);
    // Top pivot: the content grows downwards, the first cell stays put.
    EXPECT_EQ(Bounds(*container.Child(0)), (Rect{100, 595, 100, 100}));
}

TEST_F(LayoutTest, GridKeepsTheEmptyCellsBeforeAndAfterItsChildrenInPlaceAndInItsSize) {
    container.Rect().pivot = {0, 1};
    container.Rect().anchoredPosition = {100, 700};
    auto& grid = container.AddComponent<GridLayoutGroup>();
    grid.cellSize = {100, 100};
    grid.spacing = {0, 10};
    grid.padding = {0, 0, 5, 5};
    grid.constraint = GridConstraint::FixedColumnCount;
    grid.constraintCount = 2;
    container.AddComponent<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
    Object& a = Child(container, {1, 1});
    Object& b = Child(container, {1, 1});
    Object& c = Child(container, {1, 1});
    // Cells 0 to 2 and 6 to 1006 are empty: the children take cells 3, 4 and 5.
    grid.cellsBefore = 3;
    // The grid counts 3 + 3 + 1001 = 1007 cells, which two columns turn into 504 rows with 503
    // gaps, the last row half filled.
    grid.cellsAfter = 1001;
    Frame();
    EXPECT_FLOAT_EQ(container.Rect().Size().y, 5 + 504 * 100 + 503 * 10 + 5);
    // Cell 3 is the right-hand one of the second row: its lower edge is 700 - 5 - 110 - 100 = 485.
    // The other two children share the row below, 110 lower.
    EXPECT_EQ(Bounds(a), (Rect{200, 485, 100, 100})) << "row 1, column 2";
    EXPECT_EQ(Bounds(b), (Rect{100, 375, 100, 100}));
    EXPECT_EQ(Bounds(c), (Rect{200, 375, 100, 100}));

    // Moving the children's window lays the grid out again.
    grid.cellsBefore = 0;
    // 0 + 3 + 1004 is 1007 again, so the height must not change while the children move up to cell
    // 0.
    grid.cellsAfter = 1004;
    Frame();
    EXPECT_EQ(Bounds(a), (Rect{100, 595, 100, 100}));
    EXPECT_FLOAT_EQ(container.Rect().Size().y, 5 + 504 * 100 + 503 * 10 + 5);
}

TEST_F(LayoutTest, NestedFittedGroupIsMeasuredBeforeTheOuterStackPlacesItsSibling) {
    auto& outer = container.AddComponent<VerticalLayoutGroup>();
    outer.spacing = 10;
    // The inner group starts with no height and gets 50 + 4 + 30 = 84 from its fitter. Were the
    // outer stack placed first, the sibling would end up at 670 instead of 586.
    Object& inner = Child(container, {200, 0});
    inner.AddComponent<VerticalLayoutGroup>().spacing = 4;
    inner.AddComponent<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
    Child(inner, {50, 50});
    Child(inner, {50, 30});
    Object& after = Child(container, {100, 20});
    Frame();

    EXPECT_EQ(Bounds(inner), (Rect{100, 700 - 84, 200, 84}));
    EXPECT_EQ(Bounds(after), (Rect{100, 700 - 84 - 10 - 20, 100, 20}));
}

TEST_F(LayoutTest, IgnoredChildKeepsItsRectAndHiddenChildLeavesAGapClosed) {
    auto& group = container.AddComponent<VerticalLayoutGroup>();
    Object& a = Child(container, {100, 100});
    Object& free = Child(container, {30, 30});
    free.Rect().anchoredPosition = {7, 7};
    free.AddComponent<LayoutElement>().SetIgnoreLayout(true);
    Object& b = Child(container, {100, 50});
    Frame();
    // 150 is the height of a and b alone; the ignored child between them takes no room.
    EXPECT_EQ(Bounds(b).y, 700 - 150);
    ExpectNear(free.Rect().anchoredPosition, {7, 7});

    a.SetActive(false);
    Frame();
    EXPECT_EQ(Bounds(b).y, 700 - 50);
    // Only b counts as placed: a is inactive and the other child is ignored.
    EXPECT_EQ(group.PlacedCount(), 1u);
}

// Ten thousand cards in two columns, each with a child of its own, so that needless grid passes
// show up in the count.
class ListingTest : public LayoutTest {
protected:
    GridLayoutGroup* grid = nullptr;

    void SetUp() override {
        grid = &container.AddComponent<GridLayoutGroup>();
        grid->cellSize = {200, 100};
        grid->constraint = GridConstraint::FixedColumnCount;
        grid->constraintCount = 2;
        container.AddComponent<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
        for (int i = 0; i < 10000; ++i) {
            Object& card = Child(container, {1, 1});
            // The inner child is hidden in odd cards and shown in even ones, which gives a test
            // both states to change.
            Child(card, {10, 10}).SetActive(i % 2 == 0);
        }
        // The first layout happens here, so test bodies start with one pass already counted.
        Frame();
    }
};

TEST_F(ListingTest, QuietFramesDoNotLayOutTheGridAgain) {
    EXPECT_EQ(grid->PassCount(), 1u);
    EXPECT_FLOAT_EQ(container.Rect().Size().y, 5000 * 100);
    Frame(3);
    EXPECT_EQ(grid->PassCount(), 1u);
    EXPECT_EQ(ui.Stats().lastFrameLayoutRuns, 0);

    // What happens inside a card does not move the cards.
    container.Child(7)->Child(0)->SetActive(true);
    // Card 7 is odd, so the line above really shows a hidden child; card 8 is even, so this
    // recolours a visible one. Neither touches the size or number of the grid's own children.
    container.Child(8)->Child(0)->GetComponent<Image>()->color = {0, 0, 1, 1};
    Frame();
    EXPECT_EQ(grid->PassCount(), 1u);
}

// The changes pile up on one grid in the order listed, and the checks after the loop rely on that:
// cells are 120 high and the container 500 wide by then.
TEST_F(ListingTest, EachKindOfChangeLaysTheGridOutOnce) {
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"card added",
         [&] {
             Child(container, {1, 1});
         }},
        {"card hidden", [&] { container.Child(3)->SetActive(false); }},
        {"card destroyed", [&] { engine.Destroy(*container.Child(0)); }},
        {"cell size",
         [&] {
             grid->cellSize = {200, 120};
         }},
        {"container resized", [&] { container.Rect().sizeDelta.x = 500; }},
        {"asked by code", [&] { ui.MarkLayoutDirty(container); }},
    };
    for (const Change& change : changes) {
        std::uint64_t before = grid->PassCount();
        change.apply();
        // The second frame would expose a change that keeps causing passes, since the count must
        // rise by exactly one.
        Frame(2);
        EXPECT_EQ(grid->PassCount(), before + 1) << change.what;
    }
    Rect box = Bounds(container);
    // The fitter has changed the height without the pivot being set to the top here, so the
    // expected top comes from the measured bounds.
    EXPECT_EQ(Bounds(*container.Child(0)), (Rect{100, box.y + box.height - 120, 200, 120}));
    EXPECT_EQ(box.width, 500);
}

}  // namespace
}  // namespace engine::ui::test
