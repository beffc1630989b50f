#pragma once

#include <vector>

#include "app/ui/L2SizeFixer.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/ScrollRect.h"

namespace engine {
class Object;
}

// Per-language content sizes for a scroll view, kept with the scene. Nothing applies or reads
// them yet; the component only holds them.
class ContentSizeFixer : public engine::Behaviour {
public:
    engine::Weak<engine::Object> contentl2;
    std::vector<L2SizeFixer> languageCntntSizes;

    engine::ui::ScrollRect* ScrollRectToFix() const { return _scrollRectToFix.Get(); }
    void SetScrollRectToFix(engine::ui::ScrollRect* scrollRect) { _scrollRectToFix = scrollRect; }

private:
    engine::Weak<engine::ui::ScrollRect> _scrollRectToFix;
};
