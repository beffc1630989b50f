/*
 * Turns the live object tree into a stream of visits by recursion. Walk makes a starting Frame for
 * each parentless active canvas; Visit derives a node from its parent's Frame, reports it, then
 * hands a new Frame to the children. PushClip and PopClip are paired around the children of a
 * clipping object, so a visitor can keep a stack. The count and the scratch lists are shared by
 * reference through the whole recursion.
 */
#include "engine/ui/VisibleTree.h"

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

struct VisibleTree::Frame {
    Affine2 world;
    Rect local;
    Rect clip;
    bool masked;
    float alpha;
    bool blocksRaycasts;
};

int VisibleTree::Walk(UiSystem& ui, VisibleTreeVisitor& visitor) {
    int count = 0;
    // One child list per depth, reused between siblings. It is a deque because deeper calls grow
    // it while Visit still loops over a reference to its own list; growing a vector would leave
    // that reference dangling.
    std::deque<std::vector<Object*>> scratch;
    Rect screen{0, 0, static_cast<float>(ui.ScreenWidth()), static_cast<float>(ui.ScreenHeight())};
    for (Canvas* canvas : ui.SortedCanvases()) {
        Object& root = canvas->GetObject();
        if (root.Parent() || !root.ActiveInHierarchy()) continue;
        Frame top{Affine2{}, ui.GetEngine().RootRect(), screen, false, 1, true};
        Visit(ui, visitor, root, top, count, scratch, 0);
    }
    return count;
}

void VisibleTree::Visit(UiSystem& ui, VisibleTreeVisitor& visitor, Object& object, const Frame& parent, int& count,
                        std::deque<std::vector<Object*>>& scratch, size_t depth) {
    if (!object.IsAlive() || !object.ActiveSelf()) return;
    const RectTransform& rect = object.Rect();
    VisibleNode node;
    node.object = &object;
    node.local = geometry::LocalRectIn(rect, parent.local);
    node.world = parent.world * geometry::LocalMatrixIn(rect, parent.local);
    node.clip = parent.clip;
    node.masked = parent.masked;
    node.alpha = parent.alpha;
    node.blocksRaycasts = parent.blocksRaycasts;
    if (auto* group = object.GetComponent<CanvasGroup>()) {
        node.alpha *= group->alpha;
        node.blocksRaycasts = node.blocksRaycasts && group->blocksRaycasts;
    }
    Rect bounds = geometry::TransformBounds(node.world, node.local);
    // Only inside a mask: elsewhere children may stand outside their parents' rects.
    if (parent.masked && !geometry::Overlaps(bounds, parent.clip)) return;
    ++count;
    visitor.Visit(node);

    Frame frame{node.world, node.local, node.clip, node.masked, node.alpha, node.blocksRaycasts};
    bool clips = ui.IsClip(object);
    if (clips) {
        // The object's own node keeps the outer clip. Only its children get the intersection, so
        // nested masks can narrow the clip but never widen it.
        frame.clip = geometry::Intersection(parent.clip, bounds);
        frame.masked = true;
        visitor.PushClip(frame.clip);
    }
    if (scratch.size() <= depth) scratch.resize(depth + 1);
    std::vector<Object*>& children = scratch[depth];
    children.clear();
    // Stays false unless an active layout group under a mask fills the list itself; the full child
    // list is then used instead.
    bool answered = false;
    if (frame.masked)
        if (auto* group = object.GetComponent<LayoutGroup>(); group && group->IsActiveAndEnabled())
            answered = group->VisibleChildren(geometry::TransformBounds(node.world.Inverse(), frame.clip), children);
    if (!answered) children = object.Children();
    for (size_t i = 0; i < children.size(); ++i) Visit(ui, visitor, *children[i], frame, count, scratch, depth + 1);
    if (clips) visitor.PopClip();
}

}  // namespace engine::ui
