#pragma once

#include "engine/core/Math.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

// Overrides the sizes layout reads from an object: minimum, preferred and flexible, per axis
// (a negative value leaves that one to the object's own content), or keeps the object out of
// its parent's layout group altogether.
class LayoutElement : public UiComponent {
public:
    Vec2 MinSize() const { return _min; }
    Vec2 PreferredSize() const { return _preferred; }
    Vec2 FlexibleSize() const { return _flexible; }
    bool IgnoreLayout() const { return _ignoreLayout; }
    void SetMinSize(Vec2 size);
    void SetPreferredSize(Vec2 size);
    void SetFlexibleSize(Vec2 size);
    void SetIgnoreLayout(bool ignore);

    static std::uint32_t Kind() {
        static const std::uint32_t kind = NewKind();
        return kind;
    }
    std::uint32_t Kinds() const override { return Kind(); }

private:
    void Changed();
    Vec2 _min{-1, -1};
    Vec2 _preferred{-1, -1};
    Vec2 _flexible{-1, -1};
    bool _ignoreLayout = false;
};

}  // namespace engine::ui
