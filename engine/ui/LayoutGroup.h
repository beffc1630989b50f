#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/Alignment.h"
#include "engine/ui/LayoutController.h"

namespace engine {
class Object;
struct LifeToken;
}  // namespace engine

namespace engine::ui {

// Places the active children of its object (those a LayoutElement does not keep out): it sets
// their anchors to its top-left corner, their positions and, where the group controls it, their
// sizes. It remembers where it put them, so that drawing and hit testing can ask which
// children meet a clip rect without looking at the others: a listing of 10,000 cards in a
// scroll view costs about the cards on screen.
class LayoutGroup : public LayoutController {
public:
    Padding padding;
    Alignment childAlignment = Alignment::UpperLeft;
    // Places the children last to first.
    bool reverseArrangement = false;

    virtual float MinSize(int axis) { return PreferredSize(axis); }
    virtual float PreferredSize(int axis) = 0;
    // The preferred height were the group `width` wide: wrapped text inside grows taller as the
    // width shrinks, so a parent asks this at the width it is about to give.
    virtual float PreferredHeightAt(float width) { return PreferredSize(1); }
    // Whether the group reads its children's sizes (a grid does not: it gives them its cells).
    virtual bool DependsOnChildSizes() const { return true; }

    // The children of the last pass that meet `localClip` (a rect in this object's own space),
    // with the children the group does not place, in sibling order. False when the group has
    // no valid pass to answer from; the caller then looks at every child.
    bool VisibleChildren(const Rect& localClip, std::vector<Object*>& out) const;
    // Children placed by the last pass.
    size_t PlacedCount() const { return _placed.size(); }

    static std::uint32_t Kind() {
        static const std::uint32_t kind = NewKind();
        return kind;
    }
    std::uint32_t Kinds() const override { return Kind(); }

protected:
    int OrderOnObject() const override { return 1; }
    bool SettingsChanged() override;
    void OnUiEnable() override;

    // Starts a pass: the active children taking part, in sibling order; the placements of
    // the previous pass are dropped.
    std::vector<Object*> BeginPass();
    // The child (its index in BeginPass's list) that goes to the i-th place, last to first
    // when the arrangement is reversed.
    size_t OrdinalAt(size_t place) const { return reverseArrangement ? _placed.size() - 1 - place : place; }
    // Sets a child's rect from its distances to this group's left and top edges. With a size
    // below zero on an axis the child keeps its current size there.
    void Place(size_t ordinal, float left, float top, float width, float height);
    void EndPass();
    // The current size of a child on an axis, as Place would keep it.
    float ChildSize(Object& child, int axis) const;
    // The offset from the start edge of the first of `requiredSpace` units of children on an
    // axis, given the padding and the child alignment.
    float StartOffset(int axis, float requiredSpace) const;
    const Rect& PassRect() const { return _passRect; }

private:
    friend class UiSystem;
    struct Entry {
        Object* object;
        std::shared_ptr<LifeToken> life;
        Rect rect;
        bool placed;
    };
    // Compares the children now with those of the last pass (suspicion raised by a structure
    // change somewhere below).
    bool ChildrenChanged() const;

    std::vector<Entry> _entries;  // every active child of the last pass, sibling order
    // The object's ChildrenVersion when `_entries` was last found to match its children.
    mutable std::uint64_t _entriesVersion = 0;
    std::vector<std::uint32_t> _placed;  // entries of the placed children: ordinal to entry
    std::vector<std::uint32_t> _unplaced;
    Rect _passRect;
    // The axis along which placed rects are ordered (so a binary search finds the visible
    // ones), its direction, or -1 when they are in no order.
    int _sortedAxis = -1;
    bool _descending = false;
    bool _laidOut = false;
    bool _suspect = false;
    Padding _padding{-1, -1, -1, -1};
    Alignment _alignment = Alignment::UpperLeft;
    bool _reverse = false;
};

}  // namespace engine::ui
