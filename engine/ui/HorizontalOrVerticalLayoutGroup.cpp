/*
 * Stacks children along one axis and aligns or stretches them across the other. SizesOf gives a
 * child's minimum, preferred and flexible size; Total combines these into the size the group
 * reports, and Run uses them to share out the room it has. Widths are settled before heights in
 * both, because the height of wrapped text depends on its width. Run collects positions and sizes
 * for both axes first and places the children at the end.
 */
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

#include <algorithm>

#include "engine/core/Object.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/LayoutUtility.h"

namespace engine::ui {

bool HorizontalOrVerticalLayoutGroup::SettingsChanged() {
    bool changed = LayoutGroup::SettingsChanged();
    // The four switches are packed into bits so one comparison covers them. The stored value
    // starts with all bits set, which no combination gives, so the first call reports a change.
    unsigned flags = (childControlWidth ? 1u : 0u) | (childControlHeight ? 2u : 0u) |
                     (childForceExpandWidth ? 4u : 0u) | (childForceExpandHeight ? 8u : 0u);
    changed = changed || flags != _flags || spacing != _spacing;
    _flags = flags;
    _spacing = spacing;
    return changed;
}

HorizontalOrVerticalLayoutGroup::Sizes HorizontalOrVerticalLayoutGroup::SizesOf(Object& child, int axis,
                                                                                const Rect& ownRect,
                                                                                float childWidth) const {
    // An uncontrolled child's current size serves as both minimum and preferred with no
    // flexibility, so it counts towards totals but never stretches or shrinks.
    if (!Controls(axis)) {
        float current = geometry::Extent(geometry::LocalRectIn(child.Rect(), ownRect), axis);
        return {current, current, 0};
    }
    float flexible = layout::FlexibleSize(child, axis);
    // Forced expansion gives a child a weight of at least 1; a larger weight of its own is kept.
    if (Expands(axis)) flexible = std::max(flexible, 1.0f);
    float preferred = axis == 1 ? layout::PreferredHeightAt(child, childWidth) : layout::PreferredSize(child, axis);
    return {layout::MinSize(child, axis), preferred, flexible};
}

float HorizontalOrVerticalLayoutGroup::ChildWidth(Object& child, const Rect& ownRect, float inner) const {
    float current = geometry::Extent(geometry::LocalRectIn(child.Rect(), ownRect), 0);
    // Across a vertical stack every child gets the inner width (or its preferred one); along a
    // horizontal one the share depends on all of them, and the current width stands for it.
    if (!childControlWidth || _axis == 0) return current;
    Sizes sizes = SizesOf(child, 0, ownRect, current);
    // With 300 inside, a minimum of 50 and a preferred width of 120, an inflexible child gets 120
    // and a flexible one 300. Run applies the same formula across the stack, so the heights
    // measured here match the widths given there.
    return std::clamp(inner, sizes.min, sizes.flexible > 0 ? inner : sizes.preferred);
}

float HorizontalOrVerticalLayoutGroup::Total(int axis, bool preferred, float ownWidth) {
    Rect own = GetObject().Rect().LocalRect();
    float paddingSum = axis == 0 ? padding.Horizontal() : padding.Vertical();
    const float inner = ownWidth - padding.Horizontal();
    float total = 0;
    int count = 0;
    for (Object* child : GetObject().Children()) {
        if (!child->ActiveSelf() || layout::IgnoresLayout(*child)) continue;
        float childWidth = axis == 1 ? ChildWidth(*child, own, inner) : 0;
        Sizes sizes = SizesOf(*child, axis, own, childWidth);
        float size = preferred ? sizes.preferred : sizes.min;
        // Sizes add up along the stack, but across it the largest child decides: heights 40 and 60
        // make 100 in a vertical stack and 60 in a horizontal one, before spacing and padding.
        total = axis == _axis ? total + size : std::max(total, size);
        ++count;
    }
    if (axis == _axis && count > 1) total += spacing * static_cast<float>(count - 1);
    return total + paddingSum;
}

float HorizontalOrVerticalLayoutGroup::MinSize(int axis) {
    return Total(axis, false, GetObject().Rect().LocalRect().width);
}

float HorizontalOrVerticalLayoutGroup::PreferredSize(int axis) {
    return Total(axis, true, GetObject().Rect().LocalRect().width);
}

float HorizontalOrVerticalLayoutGroup::PreferredHeightAt(float width) { return Total(1, true, width); }

void HorizontalOrVerticalLayoutGroup::Run() {
    std::vector<Object*> children = BeginPass();
    const Rect own = PassRect();
    const size_t n = children.size();
    std::vector<float> pos[2] = {std::vector<float>(n), std::vector<float>(n)};
    // -1 marks a size the group does not set; it stays that way on an uncontrolled axis and is
    // passed on to Place.
    std::vector<float> size[2] = {std::vector<float>(n, -1), std::vector<float>(n, -1)};

    for (int axis = 0; axis < 2; ++axis) {
        bool control = Controls(axis);
        float inner = geometry::Extent(own, axis) - (axis == 0 ? padding.Horizontal() : padding.Vertical());
        std::vector<Sizes> sizes(n);
        // Heights are asked at the widths this pass gives (axis 0 runs first).
        for (size_t k = 0; k < n; ++k) {
            // During the width pass nothing is set yet, so the current width is used; during the
            // height pass a controlled width is already known.
            float width =
                size[0][k] >= 0 ? size[0][k] : geometry::Extent(geometry::LocalRectIn(children[k]->Rect(), own), 0);
            sizes[k] = SizesOf(*children[k], axis, own, width);
        }

        // Across the stack each child is sized and aligned by itself, without regard to its
        // siblings.
        if (axis != _axis) {
            for (size_t k = 0; k < n; ++k) {
                float s = sizes[k].preferred;
                if (control) s = std::clamp(inner, sizes[k].min, sizes[k].flexible > 0 ? inner : sizes[k].preferred);
                pos[axis][k] = StartOffset(axis, s);
                if (control) size[axis][k] = s;
            }
            continue;
        }

        float gaps = n > 1 ? spacing * static_cast<float>(n - 1) : 0;
        // The gaps are in both totals, so they cancel out of the difference and only the children
        // shrink, not the spacing.
        float totalMin = gaps, totalPreferred = gaps, totalFlexible = 0;
        for (const Sizes& s : sizes) {
            totalMin += s.min;
            totalPreferred += s.preferred;
            totalFlexible += s.flexible;
        }
        // Between minimum and preferred when space is short; flexible children share what is
        // left over when there is more.
        float shrink = 1, perFlexible = 0;
        // Two children with minimum 50 and preferred 100, no gaps and 150 inside give (150 - 100)
        // / (200 - 100) = 0.5, so each gets 75. The clamp stops at the minimums, and the children
        // then overflow the group.
        if (control && inner < totalPreferred && totalPreferred > totalMin)
            shrink = std::clamp((inner - totalMin) / (totalPreferred - totalMin), 0.0f, 1.0f);
        // Spare room is split by weight: 100 left over with weights 1 and 3 gives 25 per unit, so
        // the children grow by 25 and 75.
        if (control && inner > totalPreferred && totalFlexible > 0)
            perFlexible = (inner - totalPreferred) / totalFlexible;
        float used = totalMin + (totalPreferred - totalMin) * shrink;
        // Once flexible children take the spare room the stack fills the inside, so it starts at
        // the padding; otherwise the alignment decides.
        float cursor = perFlexible > 0 ? (axis == 0 ? padding.left : padding.top) : StartOffset(axis, used);
        for (size_t place = 0; place < n; ++place) {
            // The cursor moves in visual order while the arrays stay indexed by child, so
            // OrdinalAt translates between the two.
            size_t k = OrdinalAt(place);
            float s = sizes[k].preferred;
            if (control)
                s = sizes[k].min + (sizes[k].preferred - sizes[k].min) * shrink + sizes[k].flexible * perFlexible;
            pos[axis][k] = cursor;
            if (control) size[axis][k] = s;
            cursor += s + spacing;
        }
    }
    for (size_t k = 0; k < n; ++k) Place(k, pos[0][k], pos[1][k], size[0][k], size[1][k]);
    EndPass();
}

}  // namespace engine::ui
