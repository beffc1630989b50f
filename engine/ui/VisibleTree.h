#pragma once

#include <deque>
#include <vector>

#include "engine/core/Math.h"

namespace engine {
class Object;
}

namespace engine::ui {

class UiSystem;

// One object of the visible tree as the walk reaches it.
struct VisibleNode {
    Object* object = nullptr;
    // Own space to world space (world units are screen pixels, y up).
    Affine2 world;
    Rect local;
    // The clip in world space, and whether it comes from a mask (rather than the screen).
    Rect clip;
    bool masked = false;
    // Product of the canvas groups above and on the object.
    float alpha = 1;
    bool blocksRaycasts = true;
};

class VisibleTreeVisitor {
public:
    virtual ~VisibleTreeVisitor() = default;
    virtual void Visit(const VisibleNode& node) = 0;
    virtual void PushClip(const Rect& worldClip) {}
    virtual void PopClip() {}
};

// Walks the canvases (by sorting order) depth first, parents before children, through objects
// active in the hierarchy. Each object's rect and matrix come from its parent's, so a visit
// costs the same at any depth. Inside a mask, a subtree whose root lies outside the clip is
// skipped, and a layout group names the children that meet the clip, so a long listing costs
// about what is on screen.
class VisibleTree {
public:
    // Returns the number of objects visited.
    static int Walk(UiSystem& ui, VisibleTreeVisitor& visitor);

private:
    struct Frame;
    static void Visit(UiSystem& ui, VisibleTreeVisitor& visitor, Object& object, const Frame& parent, int& count,
                      std::deque<std::vector<Object*>>& scratch, size_t depth);
};

}  // namespace engine::ui
