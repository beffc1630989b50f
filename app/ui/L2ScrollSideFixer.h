#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/ScrollRect.h"

// Arranges a scrolling row right to left for a device set to Arabic or Hebrew, once when the
// scene starts: the row's children in reverse order and the scroll view at its right end.
// Other languages leave row and scroll position as the scene has them.
class L2ScrollSideFixer : public engine::Behaviour {
public:
    engine::Weak<engine::ui::HorizontalLayoutGroup> tofixLayout;
    engine::Weak<engine::ui::ScrollRect> fixScrollRect;

    void Start() override;
    void FixArabicAndHebrewScroll();

    static bool IsRightToLeft(const std::string& language) { return language == "Arabic" || language == "Hebrew"; }

private:
    engine::Routine KeepAtRightEnd();
};
