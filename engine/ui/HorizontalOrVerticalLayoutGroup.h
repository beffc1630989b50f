#pragma once

#include "engine/ui/LayoutGroup.h"

namespace engine::ui {

// Stacks the children along one axis: left to right, or top to bottom. On an axis whose size
// it controls, a child gets its preferred size, more when there is room and it is flexible (or
// the group forces expansion), down to its minimum when there is not; elsewhere a child keeps
// its size and the group only positions it.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;

    float MinSize(int axis) override;
    float PreferredSize(int axis) override;
    float PreferredHeightAt(float width) override;
    // 0 stacks horizontally, 1 vertically.
    int StackingAxis() const { return _axis; }

protected:
    explicit HorizontalOrVerticalLayoutGroup(int axis) : _axis(axis) {}
    void Run() override;
    bool SettingsChanged() override;

private:
    struct Sizes {
        float min;
        float preferred;
        float flexible;
    };
    // On the vertical axis the sizes are those at `childWidth` (wrapped text).
    Sizes SizesOf(Object& child, int axis, const Rect& ownRect, float childWidth) const;
    // The width the group gives a child on its horizontal axis when its own inner width is `inner`.
    float ChildWidth(Object& child, const Rect& ownRect, float inner) const;
    bool Controls(int axis) const { return axis == 0 ? childControlWidth : childControlHeight; }
    bool Expands(int axis) const { return axis == 0 ? childForceExpandWidth : childForceExpandHeight; }
    float Total(int axis, bool preferred, float ownWidth);

    int _axis;
    float _spacing = -1;
    unsigned _flags = ~0u;
};

}  // namespace engine::ui
