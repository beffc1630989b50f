/*
 * Records where a pass puts a group's children and answers clip queries from that record. A pass
 * is BeginPass, then Place for the children, then EndPass, which looks for an axis along which the
 * rects are ordered. VisibleChildren answers only after that, with a binary search on that axis.
 * Each entry pairs a raw object pointer with a life token, so a child destroyed since the pass is
 * skipped without touching it.
 */
#include "engine/ui/LayoutGroup.h"

#include <algorithm>

#include "engine/core/Object.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

bool LayoutGroup::SettingsChanged() {
    bool changed = padding != _padding || childAlignment != _alignment || reverseArrangement != _reverse;
    _padding = padding;
    _alignment = childAlignment;
    _reverse = reverseArrangement;
    return changed;
}

void LayoutGroup::OnUiEnable() {
    // Placements from before the group was hidden must not answer VisibleChildren; the next
    // EndPass makes them valid again.
    _laidOut = false;
    LayoutController::OnUiEnable();
}

std::vector<Object*> LayoutGroup::BeginPass() {
    _passRect = GetObject().Rect().LocalRect();
    _entries.clear();
    _placed.clear();
    _unplaced.clear();
    _laidOut = false;
    _suspect = false;
    _entriesVersion = GetObject().ChildrenVersion();
    std::vector<Object*> placed;
    GetObject().ForEachChild([&](Object& child) {
        if (!child.ActiveSelf()) return;
        bool takesPart = !layout::IgnoresLayout(child);
        auto index = static_cast<std::uint32_t>(_entries.size());
        _entries.push_back({&child, child.LifeTokenOf(), {}, takesPart});
        if (takesPart) {
            _placed.push_back(index);
            placed.push_back(&child);
        } else {
            _unplaced.push_back(index);
        }
    });
    return placed;
}

float LayoutGroup::ChildSize(Object& child, int axis) const {
    return geometry::Extent(geometry::LocalRectIn(child.Rect(), _passRect), axis);
}

float LayoutGroup::StartOffset(int axis, float requiredSpace) const {
    float paddingSum = axis == 0 ? padding.Horizontal() : padding.Vertical();
    // With an extent of 100, padding of 10 on both sides and 60 required, the surplus is 20: a
    // factor of 0 starts at 10, 0.5 at 20. When the children need more than there is, the surplus
    // is negative and a factor above 0 moves the start before the padding.
    float surplus = geometry::Extent(_passRect, axis) - (requiredSpace + paddingSum);
    float start = axis == 0 ? padding.left : padding.top;
    return start + surplus * AlignmentOnAxis(childAlignment, axis);
}

void LayoutGroup::Place(size_t ordinal, float left, float top, float width, float height) {
    Entry& entry = _entries[_placed[ordinal]];
    Object& child = *entry.object;
    RectTransform& rect = child.Rect();
    // Read before the anchors change: it supplies the sizes to keep and the comparison at the end.
    Rect before = geometry::LocalRectIn(rect, _passRect);
    if (width < 0) width = before.width;
    if (height < 0) height = before.height;
    rect.anchorMin = {0, 1};
    rect.anchorMax = {0, 1};
    rect.sizeDelta = {width, height};
    // The position is that of the pivot, measured from the top-left anchor with y up. For left 10,
    // top 20, size 100 by 40 and a centred pivot it is (60, -40).
    rect.anchoredPosition = {left + width * rect.pivot.x, -top - height * (1 - rect.pivot.y)};
    entry.rect = {_passRect.x + left, _passRect.y + _passRect.height - top - height, width, height};
    if (before.width != width || before.height != height) Ui().NoteSizeChanged(child, this);
}

void LayoutGroup::EndPass() {
    _sortedAxis = -1;
    for (int axis : {1, 0}) {
        bool ascending = true, descending = true;
        for (size_t i = 1; i < _placed.size() && (ascending || descending); ++i) {
            const Rect& a = _entries[_placed[i - 1]].rect;
            const Rect& b = _entries[_placed[i]].rect;
            float aMin = geometry::Axis(a.Min(), axis), bMin = geometry::Axis(b.Min(), axis);
            float aMax = geometry::Axis(a.Max(), axis), bMax = geometry::Axis(b.Max(), axis);
            // Both edges must keep the order, because the searches in VisibleChildren test the
            // minimum and the maximum edges separately.
            if (bMin < aMin || bMax < aMax) ascending = false;
            if (bMin > aMin || bMax > aMax) descending = false;
        }
        if (ascending || descending) {
            _sortedAxis = axis;
            _descending = !ascending;
            break;
        }
    }
    _laidOut = true;
}

bool LayoutGroup::VisibleChildren(const Rect& localClip, std::vector<Object*>& out) const {
    if (!_laidOut || IsDirty() || _suspect) return false;
    out.clear();
    // With no sorted axis the whole placed range stays, so the result can include children outside
    // the clip.
    size_t first = 0, last = _placed.size();
    if (_sortedAxis >= 0) {
        int axis = _sortedAxis;
        float lo = geometry::Axis(localClip.Min(), axis), hi = geometry::Axis(localClip.Max(), axis);
        auto minOf = [&](std::uint32_t e) { return geometry::Axis(_entries[e].rect.Min(), axis); };
        auto maxOf = [&](std::uint32_t e) { return geometry::Axis(_entries[e].rect.Max(), axis); };
        auto begin = _placed.begin(), end = _placed.end();
        if (_descending) {
            // Rects spanning 160-200, 120-160, 80-120 and 40-80 with a clip of 90-130: the first
            // is skipped as its minimum is not below 130, and the run ends at the fourth, whose
            // maximum is not above 90. Rects that only touch the clip are left out.
            auto from = std::partition_point(begin, end, [&](std::uint32_t e) { return minOf(e) >= hi; });
            auto to = std::partition_point(from, end, [&](std::uint32_t e) { return maxOf(e) > lo; });
            first = from - begin;
            last = to - begin;
        } else {
            auto from = std::partition_point(begin, end, [&](std::uint32_t e) { return maxOf(e) <= lo; });
            auto to = std::partition_point(from, end, [&](std::uint32_t e) { return minOf(e) < hi; });
            first = from - begin;
            last = to - begin;
        }
    }
    // Merge the placed range with the children the group leaves alone, by sibling order.
    size_t p = first, u = 0;
    while (p < last || u < _unplaced.size()) {
        std::uint32_t entry;
        // Entry indices were handed out in sibling order, so comparing them is enough. Unplaced
        // children are added without a clip test.
        if (u >= _unplaced.size() || (p < last && _placed[p] < _unplaced[u]))
            entry = _placed[p++];
        else
            entry = _unplaced[u++];
        // The token is checked first, since the object pointer may outlive its object.
        if (_entries[entry].life->alive) out.push_back(_entries[entry].object);
    }
    return true;
}

bool LayoutGroup::ChildrenChanged() const {
    // A change deep below a listing of 100,000 cards must not walk them all.
    if (GetObject().ChildrenVersion() == _entriesVersion) return false;
    size_t k = 0;
    for (Object* child : GetObject().Children()) {
        if (!child->ActiveSelf()) continue;
        // Comparing life tokens position by position finds a child that was added, replaced or
        // reordered.
        if (k >= _entries.size() || _entries[k].life != child->LifeTokenOf()) return true;
        ++k;
    }
    if (k != _entries.size()) return true;
    // The children match although the version moved; keeping the new version lets the next call
    // return at once.
    _entriesVersion = GetObject().ChildrenVersion();
    return false;
}

}  // namespace engine::ui
