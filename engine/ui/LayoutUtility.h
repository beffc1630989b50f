#pragma once

namespace engine {
class Object;
}

// The sizes layout reads from an object, per axis (0 horizontal, 1 vertical): a LayoutElement's
// overrides first, then the object's layout group, then its graphic (text measured, a
// sprite's or texture's own size), else 0.
namespace engine::ui::layout {

float MinSize(Object& object, int axis);
float PreferredSize(Object& object, int axis);
float FlexibleSize(Object& object, int axis);
// The preferred height of the object were it `width` wide.
float PreferredHeightAt(Object& object, float width);
// True when a LayoutElement keeps the object out of its parent's group.
bool IgnoresLayout(const Object& object);

}  // namespace engine::ui::layout
