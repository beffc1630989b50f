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
    co_await engine::WaitEndOfFrame{};
    if (auto* scroll = fixScrollRect.Get()) scroll->SetHorizontalNormalizedPosition(1);
}
