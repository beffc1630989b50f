/*
 * Stacks a container's children and fits the container to them. Update and UpdateLayout both lead
 * to UpdateAllRect, which runs the edge or the centre mode and then writes the clamped total to
 * the container's own size. Both modes use sizeTotal as a running cursor that advances by each
 * child's length plus spacing and is left behind for ClampedTotal, so a mode has to run before the
 * resize. Follow-up passes run in a routine whose handle is kept so that a new request can replace
 * it.
 */
#include "app/ui/AutoSizeLayout.h"

#include <limits>

#include "engine/core/Awaitables.h"
#include "engine/core/Object.h"

namespace {

bool IsVertical(States mode) {
    return mode == States::VerticalTop || mode == States::VerticalCenter || mode == States::VerticalBottom;
}

// Size delta times local scale: the length the child claims, whatever its anchors make of it.
float LengthOf(const engine::RectTransform& rect, bool vertical) {
    return vertical ? rect.sizeDelta.y * rect.localScale.y : rect.sizeDelta.x * rect.localScale.x;
}

}  // namespace

void AutoSizeLayout::Update() {
    // Per-frame passes are not recursive: nested containers are measured as they stand.
    if (isLoopUpdate) UpdateAllRect(false);
}

void AutoSizeLayout::UpdateLayout(bool isRepeat, bool isRecursive) {
    UpdateAllRect(isRecursive);
    if (!isRepeat) return;
    // Stopping the old routine keeps two series of follow-up passes from running side by side. The
    // handle is cleared too, because the start below may be skipped.
    if (updateRoutine) StopRoutine(updateRoutine);
    updateRoutine = {};
    if (IsAlive() && GetObject().ActiveInHierarchy()) updateRoutine = StartRoutine(UpdateRepeate(isRecursive));
}

engine::Routine AutoSizeLayout::UpdateRepeate(bool isRecursive) {
    // repeatFrames is read again on each turn; zero or less gives no follow-up pass.
    for (int i = 0; i < repeatFrames; ++i) {
        co_await engine::WaitEndOfFrame{};
        UpdateAllRect(isRecursive);
    }
}

bool AutoSizeLayout::TakesPart(const engine::Object& child) const {
    bool tagged = child.Tag() == NotInLayoutTag;
    // Equal flags let the child through: untagged normally, tagged when isInverted is set.
    if (tagged != isInverted) return false;
    return child.ActiveSelf();
}

void AutoSizeLayout::TakeChild(engine::Object& child, bool isRecursive) {
    if (!isRecursive) return;
    // The nested container runs a pass at once, so its new size is there when the caller measures
    // it, and it restarts its own follow-up passes.
    if (auto* nested = child.GetComponent<AutoSizeLayout>()) nested->UpdateLayout(true, true);
}

void AutoSizeLayout::UpdateAllRect(bool isRecursive) {
    if (auto* target = minSizeTargetRect.Get()) {
        // Replaces both parts of minSize, so values set by hand last only while there is no
        // target.
        engine::Vec2 size = target->Rect().Size();
        minSize = {size.x, size.y};
    }

    if (typeLayout == States::VerticalCenter || typeLayout == States::HorizontalCenter) {
        RunCenterMode(isRecursive);
    } else {
        RunEdgeMode(isRecursive);
    }

    if (!isResizeSelf) return;
    engine::RectTransform& own = GetObject().Rect();
    if (IsVertical(typeLayout)) {
        own.sizeDelta.y = ClampedTotal(false);
    } else {
        own.sizeDelta.x = ClampedTotal(true);
    }
}

// Lays the children out from one edge. With VerticalTop, topPad 10, spacing 5, bottomPad 20 and
// children 40 and 60 long, they go to y -10 and -55 while the cursor runs 10, 55, 120; taking off
// the last spacing and adding the end padding gives 135.
void AutoSizeLayout::RunEdgeMode(bool isRecursive) {
    const bool vertical = IsVertical(typeLayout);
    float endPad = 0;
    engine::Vec2 anchor;
    switch (typeLayout) {
        case States::VerticalTop:
            sizeTotal = topPad;
            endPad = bottomPad;
            anchor = {0.5f, 1};
            break;
        case States::VerticalBottom:
            sizeTotal = bottomPad;
            endPad = topPad;
            anchor = {0.5f, 0};
            break;
        case States::HorizontalLeft:
            sizeTotal = leftPad;
            endPad = rightPad;
            anchor = {0, 0.5f};
            break;
        case States::HorizontalRight:
            sizeTotal = rightPad;
            endPad = leftPad;
            anchor = {1, 0.5f};
            break;
        default:
            return;
    }

    engine::Object& self = GetObject();
    for (size_t i = 0; i < self.ChildCount(); ++i) {
        engine::Object* child = self.Child(i);
        if (!child || !TakesPart(*child)) continue;
        TakeChild(*child, isRecursive);
        engine::RectTransform& rect = child->Rect();
        if (!dontTouchChildren) {
            rect.anchorMin = anchor;
            rect.anchorMax = anchor;
            // The cross-axis offset is the full difference of the paddings, although the child
            // is anchored at the middle of that axis; scenes are laid out against this.
            float x = isUseAdditionalPadding ? leftPad - rightPad : rect.anchoredPosition.x;
            float y = isUseAdditionalPadding ? bottomPad - topPad : rect.anchoredPosition.y;
            switch (typeLayout) {
                case States::VerticalTop:
                    // With the pivot on the stacking edge, the position is that of the child's
                    // near edge and needs no half length.
                    rect.pivot = {rect.pivot.x, 1};
                    rect.anchoredPosition = {x, -sizeTotal};
                    break;
                case States::VerticalBottom:
                    rect.pivot = {rect.pivot.x, 0};
                    rect.anchoredPosition = {x, sizeTotal};
                    break;
                case States::HorizontalLeft:
                    rect.pivot = {0, rect.pivot.y};
                    rect.anchoredPosition = {sizeTotal, y};
                    break;
                default:
                    rect.pivot = {1, rect.pivot.y};
                    rect.anchoredPosition = {-sizeTotal, y};
                    break;
            }
        }
        // Measured after TakeChild so that a nested resize counts, and also under
        // dontTouchChildren, so the container can be fitted to children it does not move.
        sizeTotal += spacing + LengthOf(rect, vertical);
    }
    sizeTotal = sizeTotal - spacing + endPad;
}

// Takes two loops because the start depends on the whole stack's length. In a container 200 high,
// children of 40 and 60 with spacing 10 and no padding take 110, so the cursor starts at 100 - 55
// = 45 and the centres land at y -65 and -125.
void AutoSizeLayout::RunCenterMode(bool isRecursive) {
    const bool vertical = typeLayout == States::VerticalCenter;
    engine::Object& self = GetObject();

    float sum = 0;
    for (size_t i = 0; i < self.ChildCount(); ++i) {
        engine::Object* child = self.Child(i);
        if (!child || !TakesPart(*child)) continue;
        TakeChild(*child, isRecursive);
        engine::RectTransform& rect = child->Rect();
        if (!dontTouchChildren) {
            if (vertical) {
                // Anchored to the top although centred, since the cursor counts from that edge;
                // the middle pivot is why placing adds half a length.
                rect.anchorMin = rect.anchorMax = {0.5f, 1};
                rect.pivot = {rect.pivot.x, 0.5f};
            } else {
                rect.anchorMin = rect.anchorMax = {0, 0.5f};
                rect.pivot = {0.5f, rect.pivot.y};
            }
        }
        sum += spacing + LengthOf(rect, vertical);
    }

    engine::Vec2 ownSize = self.Rect().Size();
    if (vertical) {
        // Only the paddings' difference counts, and by half: topPad 20 with bottomPad 0 moves the
        // stack down by 10.
        sizeTotal = ownSize.y / 2 - (sum - spacing + bottomPad - topPad) / 2;
    } else {
        sizeTotal = ownSize.x / 2 - (sum - spacing + rightPad - leftPad) / 2;
    }

    for (size_t i = 0; i < self.ChildCount(); ++i) {
        engine::Object* child = self.Child(i);
        if (!child || !TakesPart(*child)) continue;
        // Such a child counts in the centring above but is neither placed nor given room.
        if (vertical && child->Tag() == InLayoutButNotIncludedTag) continue;
        engine::RectTransform& rect = child->Rect();
        float length = LengthOf(rect, vertical);
        if (!dontTouchChildren) {
            if (vertical) {
                float x = isUseAdditionalPadding ? leftPad - rightPad : rect.anchoredPosition.x;
                rect.anchoredPosition = {x, -sizeTotal - length / 2};
            } else {
                float y = isUseAdditionalPadding ? bottomPad - topPad : rect.anchoredPosition.y;
                rect.anchoredPosition = {sizeTotal + length / 2, y};
            }
        }
        sizeTotal += spacing + length;
    }
    sizeTotal = sizeTotal - spacing + (vertical ? bottomPad : rightPad);
}

float AutoSizeLayout::ClampedTotal(bool horizontal) const {
    bool hasMin = horizontal ? isHaveMinSizeX : isHaveMinSizeY;
    bool hasMax = horizontal ? isHaveMaxSizeX : isHaveMaxSizeY;
    // lowest() is the most negative float, so it never binds; min() is the smallest positive
    // normal one and would.
    float lower = hasMin ? (horizontal ? minSize.x : minSize.y) : std::numeric_limits<float>::lowest();
    float upper = hasMax ? (horizontal ? maxSize.x : maxSize.y) : std::numeric_limits<float>::max();
    // The upper bound first, so that a minimum above the maximum wins for every total.
    float total = sizeTotal;
    // Minimum 100, maximum 80 and total 90: cut to 80, then raised to 100.
    if (total > upper) total = upper;
    if (total < lower) total = lower;
    return total;
}
