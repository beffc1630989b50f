/*
 * Checks the positions, anchors and container size that a layout pass produces, and when passes
 * run. The first fixture gives one container with a layout component, helpers to add children and
 * a shortcut for a single pass; tests set the layout's fields, run a pass and compare the rects.
 * Table-driven tests reuse the same container, so they clear its children and reset the fields
 * they vary in each round. The second fixture picks a case in which each pass changes the height
 * by a known step, so that heights recorded frame by frame reveal how many passes ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/AutoSizeLayout.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace {

using engine::Object;
using engine::Vec2;

engine::EngineOptions ManualClock() {
    engine::EngineOptions options;
    options.clock = engine::ClockKind::Manual;
    options.workerThreads = 1;
    return options;
}

class AutoSizeLayoutTest : public testing::Test {
protected:
    engine::Engine engine{ManualClock()};
    // The capture is attached inside the initialiser, before the container and the layout are
    // created, so it is in place for whatever they log.
    std::shared_ptr<engine::LogCapture> log = [this] {
        auto capture = std::make_shared<engine::LogCapture>();
        engine.GetLog().AddSink(capture);
        return capture;
    }();
    Object& container = engine.CreateObject("Container");
    AutoSizeLayout& layout = container.AddComponent<AutoSizeLayout>();

    // Names are numbered from the current child count, so the first child of an empty container is
    // Child0. The defaults give an untagged, unscaled child, which takes part in a plain layout.
    Object& Child(Vec2 size, std::string tag = "Untagged", Vec2 scale = {1, 1}) {
        Object& child = container.CreateChild("Child" + std::to_string(container.ChildCount()));
        child.Rect().sizeDelta = size;
        child.Rect().localScale = scale;
        child.SetTag(std::move(tag));
        return child;
    }
    // The first argument asks for follow-up passes in later frames and the second for nested
    // containers to be laid out first. With both off, exactly one pass runs, on this container
    // alone.
    void Pass() { layout.UpdateLayout(false, false); }
    float Height() const { return container.Rect().sizeDelta.y; }
};

void ExpectVec(Vec2 actual, Vec2 expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
}

// The position runs down from the top edge: A sits at -10, B at -(10 + 100 + 5) = -115 and C at
// -(115 + 50 + 5) = -170. The height is then 170 + 20 + 10 = 200, with no spacing after the last
// child.
TEST_F(AutoSizeLayoutTest, StacksFromTheTopWithPaddingsAndSpacing) {
    layout.topPad = 10;
    layout.bottomPad = 10;
    layout.spacing = 5;
    Object& a = Child({80, 100});
    Object& b = Child({80, 50});
    Object& c = Child({80, 20});
    container.Rect().sizeDelta = {300, 999};

    Pass();

    EXPECT_FLOAT_EQ(a.Rect().anchoredPosition.y, -10);
    EXPECT_FLOAT_EQ(b.Rect().anchoredPosition.y, -115);
    EXPECT_FLOAT_EQ(c.Rect().anchoredPosition.y, -170);
    EXPECT_FLOAT_EQ(Height(), 200);
    EXPECT_FLOAT_EQ(container.Rect().sizeDelta.x, 300) << "the cross axis keeps its size";
}

// Paddings top 1, bottom 2, left 3, right 4, spacing 5; child A is 30 x 40, child B is 20 x 10
// at scale 2 (so 40 x 20). Both start at anchored position (7, 9) with pivot (0.2, 0.3).
struct EdgeCase {
    const char* name;
    States mode;
    // The anchor and pivot that both children must have after the pass. The pivot changes only
    // along the stacking axis; across it the starting 0.2 or 0.3 remains.
    Vec2 anchor;
    Vec2 pivot;
    // Along the stacking axis, as the signed anchored coordinate.
    float a, b;
    float total;
};

// In VerticalTop, A is at -1 and B at -(1 + 40 + 5) = -46, and the total is 46 + 20 + 2 = 68.
// HorizontalRight starts from the right padding instead: -4, then -(4 + 30 + 5) = -39, and 39 + 40
// + 3 = 82. Coordinates are negative where children run down from the top or leftwards from the
// right edge.
const EdgeCase kEdgeCases[] = {
    {"VerticalTop", States::VerticalTop, {0.5f, 1}, {0.2f, 1}, -1, -46, 68},
    {"VerticalBottom", States::VerticalBottom, {0.5f, 0}, {0.2f, 0}, 2, 47, 68},
    {"HorizontalLeft", States::HorizontalLeft, {0, 0.5f}, {0, 0.3f}, 3, 38, 82},
    {"HorizontalRight", States::HorizontalRight, {1, 0.5f}, {1, 0.3f}, -4, -39, 82},
};

TEST_F(AutoSizeLayoutTest, EdgeModesPlaceAndMeasureScaledChildren) {
    for (const EdgeCase& c : kEdgeCases) {
        for (bool additional : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (additional ? " with additional padding" : ""));
            // Children of the previous round would still be stacked and would add to the measured
            // total.
            for (Object* old : container.Children()) engine.Destroy(*old);
            layout.typeLayout = c.mode;
            layout.topPad = 1;
            layout.bottomPad = 2;
            layout.leftPad = 3;
            layout.rightPad = 4;
            layout.spacing = 5;
            layout.isUseAdditionalPadding = additional;
            container.Rect().sizeDelta = {500, 600};
            Object& a = Child({30, 40});
            Object& b = Child({20, 10}, "Untagged", {2, 2});
            for (Object* o : {&a, &b}) {
                // Values that the layout would not produce by itself, so the checks can tell a
                // coordinate that was set from one that was left alone.
                o->Rect().anchoredPosition = {7, 9};
                o->Rect().pivot = {0.2f, 0.3f};
            }

            Pass();

            bool vertical = c.mode == States::VerticalTop || c.mode == States::VerticalBottom;
            // The cross-axis offset is the whole difference of the paddings.
            float cross = additional ? (vertical ? 3 - 4 : 2 - 1) : (vertical ? 7 : 9);
            // With additional padding the cross coordinate becomes 3 - 4 = -1 in a vertical mode
            // and 2 - 1 = 1 in a horizontal one. Without it the child keeps its own 7 or 9.
            ExpectVec(a.Rect().anchoredPosition, vertical ? Vec2{cross, c.a} : Vec2{c.a, cross}, "A position");
            ExpectVec(b.Rect().anchoredPosition, vertical ? Vec2{cross, c.b} : Vec2{c.b, cross}, "B position");
            for (Object* o : {&a, &b}) {
                ExpectVec(o->Rect().anchorMin, c.anchor, "anchor min");
                ExpectVec(o->Rect().anchorMax, c.anchor, "anchor max");
                ExpectVec(o->Rect().pivot, c.pivot, "pivot");
            }
            // Only the length along the stacking axis is written; the 500 or 600 across it must
            // survive.
            ExpectVec(container.Rect().sizeDelta, vertical ? Vec2{500, c.total} : Vec2{c.total, 600}, "container");
        }
    }
}

// The total is the paddings plus each child with its spacing, less one spacing for the last child.
// That spacing is taken off even when there is no child, so the vertical modes give 10 + 20 - 4 =
// 26 and the horizontal ones 30 + 40 - 4 = 66.
TEST_F(AutoSizeLayoutTest, EmptyEdgeStackMeasuresPaddingsMinusSpacing) {
    const struct {
        States mode;
        float total;
        bool vertical;
    } cases[] = {
        {States::VerticalTop, 10 + 20 - 4, true},
        {States::VerticalBottom, 10 + 20 - 4, true},
        {States::HorizontalLeft, 30 + 40 - 4, false},
        {States::HorizontalRight, 30 + 40 - 4, false},
    };
    layout.topPad = 10;
    layout.bottomPad = 20;
    layout.leftPad = 30;
    layout.rightPad = 40;
    layout.spacing = 4;
    // Children that do not take part leave the stack empty.
    Child({50, 50}, AutoSizeLayout::NotInLayoutTag);
    Child({50, 50}).SetActive(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        container.Rect().sizeDelta = {111, 222};
        layout.typeLayout = c.mode;
        Pass();
        EXPECT_FLOAT_EQ(c.vertical ? container.Rect().sizeDelta.y : container.Rect().sizeDelta.x, c.total);
    }
}

// Inversion swaps the roles of the two tags: the plain layout takes the untagged child, the
// inverted one takes the child tagged to stay out. An inactive child is skipped either way, and
// its height of 1000 would show at once in the total.
TEST_F(AutoSizeLayoutTest, ChildFilterFollowsTagInversionAndOwnActiveFlag) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        for (Object* old : container.Children()) engine.Destroy(*old);
        layout.isInverted = inverted;
        Object& plain = Child({10, 100});
        Object& excluded = Child({10, 30}, AutoSizeLayout::NotInLayoutTag);
        Object& hiddenPlain = Child({10, 1000});
        hiddenPlain.SetActive(false);
        Object& hiddenExcluded = Child({10, 1000}, AutoSizeLayout::NotInLayoutTag);
        hiddenExcluded.SetActive(false);
        // The stack starts at 0 because no padding is set, so a child still at 55 was not moved.
        for (Object* o : container.Children()) o->Rect().anchoredPosition = {0, 55};

        Pass();

        Object& laidOut = inverted ? excluded : plain;
        Object& leftAlone = inverted ? plain : excluded;
        EXPECT_FLOAT_EQ(laidOut.Rect().anchoredPosition.y, 0);
        EXPECT_FLOAT_EQ(leftAlone.Rect().anchoredPosition.y, 55);
        EXPECT_FLOAT_EQ(hiddenPlain.Rect().anchoredPosition.y, 55);
        EXPECT_FLOAT_EQ(hiddenExcluded.Rect().anchoredPosition.y, 55);
        EXPECT_FLOAT_EQ(Height(), inverted ? 30 : 100);
    }
}

// Hiding the container makes its children inactive in the hierarchy but leaves their own flags
// set. The pass goes by the own flag, so the child of 40 is still measured.
TEST_F(AutoSizeLayoutTest, ChildrenOfAHiddenContainerTakePartByTheirOwnFlag) {
    Child({10, 40});
    container.SetActive(false);
    layout.UpdateLayout(true, false);
    EXPECT_FLOAT_EQ(Height(), 40);
    EXPECT_EQ(log->Count(engine::LogLevel::Warning), 0u) << "no follow-up routine is tried while hidden";
}

// Children keep their anchors, pivot and position while the container is still resized from their
// sizes. One mode of each kind is tried: vertical edge, vertical centre and horizontal edge.
TEST_F(AutoSizeLayoutTest, DontTouchChildrenOnlyMeasures) {
    for (States mode : {States::VerticalTop, States::VerticalCenter, States::HorizontalRight}) {
        SCOPED_TRACE(static_cast<int>(mode));
        for (Object* old : container.Children()) engine.Destroy(*old);
        layout.typeLayout = mode;
        layout.dontTouchChildren = true;
        layout.spacing = 10;
        container.Rect().sizeDelta = {200, 200};
        Object& a = Child({30, 40});
        Object& b = Child({20, 60});
        for (Object* o : {&a, &b}) {
            o->Rect().anchorMin = {0.1f, 0.2f};
            o->Rect().anchorMax = {0.3f, 0.4f};
            o->Rect().pivot = {0.7f, 0.8f};
            o->Rect().anchoredPosition = {5, 6};
        }

        Pass();

        for (Object* o : {&a, &b}) {
            ExpectVec(o->Rect().anchorMin, {0.1f, 0.2f}, "anchor min");
            ExpectVec(o->Rect().anchorMax, {0.3f, 0.4f}, "anchor max");
            ExpectVec(o->Rect().pivot, {0.7f, 0.8f}, "pivot");
            ExpectVec(o->Rect().anchoredPosition, {5, 6}, "position");
        }
        // The centre mode gives the mean of the container's 200 and the content's 40 + 10 + 60 =
        // 110, that is 155. The edge modes ignore the old length and give 110 and 60.
        float expected = mode == States::VerticalTop      ? 40 + 10 + 60
                         : mode == States::VerticalCenter ? (200 + 110) / 2.0f
                                                          : 30 + 10 + 20;
        EXPECT_FLOAT_EQ(mode == States::HorizontalRight ? container.Rect().sizeDelta.x : Height(), expected);
    }
}

// Children of 30 and 20 along the axis, spacing 10; the block is centred and shifted by half
// the difference of the paddings, and the container's length becomes the mean of its length
// and the content's.
struct CenterCase {
    const char* name;
    States mode;
    // The container's length along the axis before the pass. Unlike in the edge modes it affects
    // the result, both through the middle of the container and through the mean.
    float ownLength;
    float startPad, endPad;  // top and bottom, or left and right
    Vec2 anchor;
    Vec2 pivot;
    float a, b;  // anchored coordinate along the axis
    float total;
};

// S adds up each child with its spacing: 30 + 10 + 20 + 10 = 70. Children are placed by their
// middle, so from cursor 15 the vertical ones land at 15 + 15 = 30 and 15 + 30 + 10 + 10 = 65,
// negated because y points up. The total is (100 + 80) / 2 = 90. The horizontal case gives 60 + 15
// = 75, 60 + 40 + 10 = 110 and (200 + 100) / 2 = 150.
const CenterCase kCenterCases[] = {
    // S = 70, cursor = 50 - (70 - 10 + 15 - 5) / 2 = 15.
    {"VerticalCenter", States::VerticalCenter, 100, 5, 15, {0.5f, 1}, {0.2f, 0.5f}, -30, -65, 90},
    // S = 70, cursor = 100 - (70 - 10 + 30 - 10) / 2 = 60.
    {"HorizontalCenter", States::HorizontalCenter, 200, 10, 30, {0, 0.5f}, {0.5f, 0.3f}, 75, 110, 150},
};

TEST_F(AutoSizeLayoutTest, CenterModesCentreTheBlockAndMoveHalfwayToTheContent) {
    for (const CenterCase& c : kCenterCases) {
        SCOPED_TRACE(c.name);
        for (Object* old : container.Children()) engine.Destroy(*old);
        bool vertical = c.mode == States::VerticalCenter;
        layout.typeLayout = c.mode;
        layout.spacing = 10;
        layout.topPad = vertical ? c.startPad : 0;
        layout.bottomPad = vertical ? c.endPad : 0;
        layout.leftPad = vertical ? 0 : c.startPad;
        layout.rightPad = vertical ? 0 : c.endPad;
        container.Rect().sizeDelta = vertical ? Vec2{400, c.ownLength} : Vec2{c.ownLength, 400};
        // The 99 lies across the stacking axis, so measuring the wrong side would show in the
        // positions and in the total.
        Object& a = Child(vertical ? Vec2{99, 30} : Vec2{30, 99});
        Object& b = Child(vertical ? Vec2{99, 20} : Vec2{20, 99});
        for (Object* o : {&a, &b}) {
            o->Rect().anchoredPosition = {7, 9};
            o->Rect().pivot = {0.2f, 0.3f};
        }

        Pass();

        ExpectVec(a.Rect().anchoredPosition, vertical ? Vec2{7, c.a} : Vec2{c.a, 9}, "A position");
        ExpectVec(b.Rect().anchoredPosition, vertical ? Vec2{7, c.b} : Vec2{c.b, 9}, "B position");
        for (Object* o : {&a, &b}) {
            ExpectVec(o->Rect().anchorMin, c.anchor, "anchor min");
            ExpectVec(o->Rect().anchorMax, c.anchor, "anchor max");
            ExpectVec(o->Rect().pivot, c.pivot, "pivot");
        }
        // The length at which the container comes to rest: once its own length equals the
        // content's, their mean no longer changes.
        float content = 30 + 10 + 20 + c.startPad + c.endPad;
        auto length = [&] { return vertical ? container.Rect().sizeDelta.y : container.Rect().sizeDelta.x; };
        EXPECT_FLOAT_EQ(length(), c.total);
        EXPECT_FLOAT_EQ(c.total, (c.ownLength + content) / 2);
        // Each pass halves the remaining gap. After the first pass it is 10 in the vertical case
        // and 50 in the horizontal one, so forty more passes bring it far below the tolerance.
        for (int i = 0; i < 40; ++i) Pass();
        EXPECT_NEAR(length(), content, 1e-3);
    }
}

// In VerticalCenter the tagged child counts when the start of the block is worked out, but it is
// neither placed nor given room. The second half shows that two other modes treat it like an
// ordinary child.
TEST_F(AutoSizeLayoutTest, InLayoutButNotIncludedCountsOnlyInVerticalCentring) {
    layout.typeLayout = States::VerticalCenter;
    container.Rect().sizeDelta = {100, 100};
    Object& a = Child({10, 30});
    Object& ghost = Child({10, 20}, AutoSizeLayout::InLayoutButNotIncludedTag);
    Object& b = Child({10, 10});
    ghost.Rect().anchoredPosition = {0, 77};

    Pass();

    // S = 60, cursor = 50 - 30 = 20: A at -35, B right after it, the ghost where it was.
    EXPECT_FLOAT_EQ(a.Rect().anchoredPosition.y, -35);
    // A occupies 20 to 50 and B follows at once, with its middle at 50 + 5 = 55. Had the ghost
    // been given its 20, B would be at 75.
    EXPECT_FLOAT_EQ(b.Rect().anchoredPosition.y, -55);
    EXPECT_FLOAT_EQ(ghost.Rect().anchoredPosition.y, 77);
    ExpectVec(ghost.Rect().anchorMin, {0.5f, 1}, "the ghost is anchored in the first loop");
    // The cursor ends at 20 + 30 + 10: the ghost shifted the block but got no room.
    EXPECT_FLOAT_EQ(Height(), 60);

    for (States mode : {States::VerticalTop, States::HorizontalCenter}) {
        SCOPED_TRACE(static_cast<int>(mode));
        layout.typeLayout = mode;
        // The size is reset because the centring mode depends on the length left by the pass
        // before it.
        container.Rect().sizeDelta = {100, 100};
        Pass();
        if (mode == States::VerticalTop) {
            // Stacked as an ordinary child, the ghost starts below A's 30 and pushes B down to 30
            // + 20 = 50, which makes the total 60.
            EXPECT_FLOAT_EQ(ghost.Rect().anchoredPosition.y, -30);
            EXPECT_FLOAT_EQ(b.Rect().anchoredPosition.y, -50);
            EXPECT_FLOAT_EQ(Height(), 60);
        } else {
            // Three children of width 10 in a container of 100: cursor 35.
            EXPECT_FLOAT_EQ(ghost.Rect().anchoredPosition.x, 50);
            EXPECT_FLOAT_EQ(container.Rect().sizeDelta.x, (100 + 30) / 2.0f);
        }
    }
}

// One child of the given content size is laid out, so without bounds the total is exactly that
// size. Bounds and flags apply to the axis chosen by the horizontal field.
struct ClampCase {
    const char* name;
    bool horizontal;
    bool hasMin, hasMax;
    Vec2 min, max;
    float content;
    float expected;
};

// The rows with a minimum of 100 above a maximum of 50 settle the order: content of 75 is first
// cut to 50 and then raised to 100. In the horizontal rows the y bounds are 1, so a clamp that
// read the wrong component would not give 70 or 90.
const ClampCase kClampCases[] = {
    {"NoBounds", false, false, false, {0, 0}, {0, 0}, 30, 30},
    {"BelowMinimum", false, true, false, {0, 50}, {0, 0}, 30, 50},
    {"AboveMinimum", false, true, false, {0, 50}, {0, 0}, 80, 80},
    {"AboveMaximum", false, false, true, {0, 0}, {0, 60}, 80, 60},
    {"MinimumAboveMaximumBelowBoth", false, true, true, {0, 100}, {0, 50}, 30, 100},
    {"MinimumAboveMaximumBetween", false, true, true, {0, 100}, {0, 50}, 75, 100},
    {"MinimumAboveMaximumAboveBoth", false, true, true, {0, 100}, {0, 50}, 200, 100},
    {"HorizontalUsesX", true, true, true, {70, 1}, {90, 1}, 20, 70},
    {"HorizontalMaximum", true, false, true, {0, 0}, {90, 1}, 120, 90},
};

TEST_F(AutoSizeLayoutTest, ClampsTheTotalWithTheMinimumWinning) {
    for (const ClampCase& c : kClampCases) {
        SCOPED_TRACE(c.name);
        for (Object* old : container.Children()) engine.Destroy(*old);
        layout.typeLayout = c.horizontal ? States::HorizontalLeft : States::VerticalTop;
        // All four flags are written in each round, so that a bound from an earlier row, perhaps
        // on the other axis, cannot stay on.
        layout.isHaveMinSizeX = c.horizontal && c.hasMin;
        layout.isHaveMinSizeY = !c.horizontal && c.hasMin;
        layout.isHaveMaxSizeX = c.horizontal && c.hasMax;
        layout.isHaveMaxSizeY = !c.horizontal && c.hasMax;
        layout.minSize = c.min;
        layout.maxSize = c.max;
        Child({c.content, c.content});
        Pass();
        EXPECT_FLOAT_EQ(c.horizontal ? container.Rect().sizeDelta.x : Height(), c.expected);
    }
}

// Only the x bounds are switched on, while the mode stacks vertically. If either of them reached
// the height, the result would differ from the child's 30.
TEST_F(AutoSizeLayoutTest, BoundOnTheOtherAxisDoesNotClamp) {
    layout.isHaveMinSizeX = true;
    layout.isHaveMaxSizeX = true;
    layout.minSize = {500, 500};
    layout.maxSize = {5, 5};
    Child({10, 30});
    Pass();
    EXPECT_FLOAT_EQ(Height(), 30);
}

// Each pass copies the target's size into minSize before clamping. A target height of 120 lifts
// the content's 30 to 120; once the target shrinks to 20, the content is larger and 30 stands.
TEST_F(AutoSizeLayoutTest, MinimumFollowsTheTargetRectAtEveryPass) {
    Object& target = engine.CreateObject("Target");
    target.Rect().sizeDelta = {200, 120};
    layout.minSizeTargetRect = &target;
    layout.isHaveMinSizeY = true;
    Child({10, 30});

    Pass();
    EXPECT_FLOAT_EQ(Height(), 120);
    ExpectVec(layout.minSize, {200, 120}, "minSize");

    target.Rect().sizeDelta = {200, 20};
    Pass();
    EXPECT_FLOAT_EQ(Height(), 30);

    engine.Destroy(target);
    // Written by hand after the target is gone. A pass that still copied from the target would
    // overwrite the 90.
    layout.minSize = {0, 90};
    Pass();
    EXPECT_FLOAT_EQ(Height(), 90) << "a destroyed target leaves minSize as it is";
}

// In VerticalCenter with one child of 80 and no paddings, every pass halves the distance from
// the container's height to 80, which counts the passes: 144, 112, 96, 88, 84, 82, ...
class FollowUpPassTest : public AutoSizeLayoutTest {
protected:
    // The container starts 64 above the child's 80, so the first pass brings it to 112. These
    // numbers are exact in floating point, which lets the tests compare whole vectors for
    // equality.
    void SetUp() override {
        layout.typeLayout = States::VerticalCenter;
        container.Rect().sizeDelta = {100, 144};
        Child({10, 80});
    }
    // Each height is read after its frame has ended, so passes that run at the end of a frame are
    // already included.
    std::vector<float> HeightsOverFrames(int frames) {
        std::vector<float> heights;
        for (int i = 0; i < frames; ++i) {
            engine.StepFrames(1);
            heights.push_back(Height());
        }
        return heights;
    }
};

// The request itself halves 64 to 32, giving 112. The next two frames run one pass each, to 96 and
// 88, and the third frame leaves the height alone, so by default there are two follow-up passes.
TEST_F(FollowUpPassTest, RequestRunsOnePassNowAndOneAtTheEndOfEachOfTheNextFrames) {
    layout.UpdateLayout(true, false);
    EXPECT_FLOAT_EQ(Height(), 112);
    EXPECT_EQ(HeightsOverFrames(3), (std::vector<float>{96, 88, 88}));
}

// Each row starts again from 144, and the request brings it to 112 before the first frame. Zero
// and negative counts add no further pass. Each row steps past its last expected pass, so the
// repeated height shows that the passes have ended and none is left over for the next row.
TEST_F(FollowUpPassTest, RepeatFramesSetsHowManyFollowUpPassesRun) {
    const struct {
        int repeatFrames;
        std::vector<float> heights;
    } cases[] = {
        {0, {112, 112}},
        {-3, {112, 112}},
        {1, {96, 96}},
        {4, {96, 88, 84, 82, 82}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeatFrames);
        container.Rect().sizeDelta = {100, 144};
        layout.repeatFrames = c.repeatFrames;
        layout.UpdateLayout(true, false);
        EXPECT_EQ(HeightsOverFrames(static_cast<int>(c.heights.size())), c.heights);
    }
}

// The first request still has one follow-up pass to go when the second one arrives. The second
// request starts a full count of its own, so 88 is followed by 84 and 82, one pass per frame.
TEST_F(FollowUpPassTest, NewRequestReplacesThePendingFollowUpPasses) {
    layout.UpdateLayout(true, false);
    engine.StepFrames(1);
    ASSERT_FLOAT_EQ(Height(), 96);
    layout.UpdateLayout(true, false);
    EXPECT_FLOAT_EQ(Height(), 88);
    // Two routines would run two passes in the next frame (to 82).
    EXPECT_EQ(HeightsOverFrames(3), (std::vector<float>{84, 82, 82}));
}

TEST_F(FollowUpPassTest, RequestWithoutRepeatRunsOnlyThePassNow) {
    layout.UpdateLayout(false, false);
    EXPECT_EQ(HeightsOverFrames(2), (std::vector<float>{112, 112}));
}

// No request is made here: the flag alone brings a pass in each frame, starting from 144. Once it
// is cleared, the height stays at 88.
TEST_F(FollowUpPassTest, LoopUpdateRunsOnePassEveryFrame) {
    layout.isLoopUpdate = true;
    EXPECT_EQ(HeightsOverFrames(3), (std::vector<float>{112, 96, 88}));
    layout.isLoopUpdate = false;
    EXPECT_EQ(HeightsOverFrames(1), (std::vector<float>{88}));
}

// The pass made by the request has already run when the container is hidden, so 112 remains. The
// two follow-up passes that were due would have led to 96 and 88.
TEST_F(FollowUpPassTest, HidingTheContainerEndsItsFollowUpPasses) {
    layout.UpdateLayout(true, false);
    container.SetActive(false);
    EXPECT_EQ(HeightsOverFrames(2), (std::vector<float>{112, 112}));
}

// The nested container starts at a height of 100, although its children need only 30 + 20 = 50.
// Laying it out first turns the outer total from 100 + 5 = 105 into 50 + 5 = 55, so the order of
// the two passes decides the result.
TEST_F(AutoSizeLayoutTest, RecursivePassLaysOutNestedContainersBeforeMeasuringThem) {
    layout.spacing = 0;
    Object& inner = Child({50, 100});
    inner.AddComponent<AutoSizeLayout>();
    Object& first = inner.CreateChild("First");
    first.Rect().sizeDelta = {10, 30};
    Object& second = inner.CreateChild("Second");
    second.Rect().sizeDelta = {10, 20};
    Child({50, 5});

    layout.UpdateLayout(false, false);
    EXPECT_FLOAT_EQ(Height(), 105) << "a plain pass measures the nested container as it is";
    EXPECT_FLOAT_EQ(inner.Rect().sizeDelta.y, 100);

    layout.UpdateLayout(false, true);
    EXPECT_FLOAT_EQ(inner.Rect().sizeDelta.y, 50);
    EXPECT_FLOAT_EQ(Height(), 55);

    // The nested container got its own follow-up passes; the outer one, asked for none, did not.
    second.Rect().sizeDelta = {10, 70};
    engine.StepFrames(1);
    EXPECT_FLOAT_EQ(inner.Rect().sizeDelta.y, 100);
    EXPECT_FLOAT_EQ(Height(), 55);
    // This frame uses up the second and last follow-up pass of the nested container. Without it,
    // that pass would react to the size change below and spoil the check.
    engine.StepFrames(1);

    // The per-frame pass is never recursive.
    layout.isLoopUpdate = true;
    // The nested content shrinks back to 50, but no pass of its own is due, so its height stays at
    // 100. The outer per-frame pass measures it as it stands and arrives at 100 + 5 = 105.
    second.Rect().sizeDelta = {10, 20};
    engine.StepFrames(3);
    EXPECT_FLOAT_EQ(inner.Rect().sizeDelta.y, 100);
    EXPECT_FLOAT_EQ(Height(), 105);
}

}  // namespace
