#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Math.h"

namespace engine::ui {

// A child that an object keeps a place for without making it: a long listing's card far from
// the viewport, say.
struct AbsentChild {
    std::string name;
    // In the parent's own rect space, like a child's rect in its parent's LocalRect.
    Rect rect;
    // The children it would have that show a text, by name, with that text, in order.
    std::vector<std::pair<std::string, std::string>> texts;
};

// Implemented by a component whose object keeps some of its children absent, so that what
// looks at the tree (the scripted user's dump) can tell of them as if they were there. The
// absent children stand before the object's real children and after them, in that order.
class AbsentChildren {
public:
    virtual ~AbsentChildren() = default;
    // Adds to `seen`, by name, the absent children before the real ones, so that a real
    // child's path is the same whether the absent ones are listed or not. Cheap: it runs for
    // every look at the tree.
    virtual void CountAbsentBefore(std::map<std::string, int>& seen) const = 0;
    // The absent children before the real ones and after them, each in order.
    virtual void DescribeAbsent(std::vector<AbsentChild>& before, std::vector<AbsentChild>& after) const = 0;

protected:
    AbsentChildren() = default;
    AbsentChildren(const AbsentChildren&) = default;
    AbsentChildren& operator=(const AbsentChildren&) = default;
};

}  // namespace engine::ui
