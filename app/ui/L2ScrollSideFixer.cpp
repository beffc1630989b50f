#include "app/ui/L2ScrollSideFixer.h"

#include "app/ui/SystemLanguage.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Object.h"

void L2ScrollSideFixer::Start() { FixArabicAndHebrewScroll(); }

void L2ScrollSideFixer::FixArabicAndHebrewScroll() {
    if (!IsRightToLeft(SystemLanguage::Of(GetEngine()))) return;
    if (auto* layout = tofixLayout.Get()) layout->reverseArrangement = true;
    if (auto* scroll = fixScrollRect.Get()) scroll->SetHorizontalNormalizedPosition(1);
    // The row is laid out at this frame's layout stage, after the start step, and may grow
    // then (its tabs are made as the screen starts); a position set against its old width
    // would leave it short of the right end, so it is set again once the row has its width.
    if (GetObject().ActiveInHierarchy()) StartRoutine(KeepAtRightEnd());
}

engine::Routine L2ScrollSideFixer::KeepAtRightEnd() {
    // The row's tabs may arrive and be measured over the first frames; follow its width until it
    // has held still for a few frames, unless the user takes the row first.
    float lastWidth = -1;
    int stillFrames = 0;
    for (int frame = 0; frame < 120 && stillFrames < 5; ++frame) {
        co_await engine::WaitEndOfFrame{};
        auto* scroll = fixScrollRect.Get();
        if (!scroll || scroll->IsDragging()) co_return;
        engine::Object* content = scroll->Content();
        float width = content ? content->Rect().Size().x : 0;
        stillFrames = width == lastWidth ? stillFrames + 1 : 0;
        lastWidth = width;
        scroll->SetHorizontalNormalizedPosition(1);
        co_await engine::WaitFrame{};
    }
}
