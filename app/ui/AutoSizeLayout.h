#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}

// The stacking mode of an AutoSizeLayout; scenes store it as its integer value.
enum class States : int {
    VerticalTop = 0,
    VerticalCenter = 1,
    VerticalBottom = 2,
    HorizontalLeft = 3,
    HorizontalCenter = 4,
    HorizontalRight = 5,
};

// Stacks the container's children in one of six directions with paddings and a fixed spacing,
// and can resize the container along the stacking axis to fit them, within optional minimum
// and maximum sizes. A child takes part unless it is tagged "NotInLayout" (with isInverted,
// only such children take part) and only while its own active flag is set. Its length is its
// size delta times its local scale, not its computed rect.
//
// Runs one pass every frame with isLoopUpdate, or on request through UpdateLayout, which can
// add follow-up passes at the ends of later frames. A recursive pass lays out nested
// containers that carry their own AutoSizeLayout before measuring them.
class AutoSizeLayout : public engine::Behaviour {
public:
    static constexpr const char* NotInLayoutTag = "NotInLayout";
    static constexpr const char* InLayoutButNotIncludedTag = "InLayoutButNotIncluded";

    bool isLoopUpdate = false;
    bool dontTouchChildren = false;
    States typeLayout = States::VerticalTop;
    bool isResizeSelf = true;
    bool isUseAdditionalPadding = false;
    float topPad = 0;
    float bottomPad = 0;
    float leftPad = 0;
    float rightPad = 0;
    float spacing = 0;
    int repeatFrames = 2;
    bool isHaveMinSizeX = false;
    bool isHaveMinSizeY = false;
    engine::Vec2 minSize{0, 0};
    bool isHaveMaxSizeX = false;
    bool isHaveMaxSizeY = false;
    engine::Vec2 maxSize{0, 0};
    // When set, its current size becomes minSize at the start of every pass.
    engine::Weak<engine::Object> minSizeTargetRect;
    bool isInverted = false;

    // One pass now; with isRepeat also repeatFrames follow-up passes, one at the end of each
    // frame starting with the current one, replacing follow-up passes still pending. Follow-up
    // passes start only while the object is active in the hierarchy.
    void UpdateLayout(bool isRepeat, bool isRecursive);

    void Update() override;
    // It follows its children's sizes, which only other work changes.
    bool NeedsFrames() const override { return false; }

private:
    void UpdateAllRect(bool isRecursive);
    engine::Routine UpdateRepeate(bool isRecursive);

    bool TakesPart(const engine::Object& child) const;
    // The child's rect, after laying out its own container first when the pass is recursive.
    void TakeChild(engine::Object& child, bool isRecursive);
    void RunEdgeMode(bool isRecursive);
    void RunCenterMode(bool isRecursive);
    float ClampedTotal(bool horizontal) const;

    float sizeTotal = 0;
    engine::RoutineHandle updateRoutine;
};
