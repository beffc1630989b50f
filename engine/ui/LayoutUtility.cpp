/*
 * Answers layout's size questions for one object from its LayoutElement, its LayoutGroup and its
 * Graphic, the first two only while active and enabled. The graphic is asked for preferred sizes
 * only, and only when there is no such group. Preferred answers are raised to the object's
 * minimum; a flexible size comes from the element alone.
 */
#include "engine/ui/LayoutUtility.h"

#include <algorithm>

#include "engine/core/Object.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"

namespace engine::ui::layout {

namespace {

// Most children of a long list have neither: their objects say so without a cast.
LayoutElement* ElementOf(const Object& object) {
    if (!object.MayHold(LayoutElement::Kind())) return nullptr;
    auto* element = object.GetComponent<LayoutElement>();
    // A disabled element counts as absent, so its overrides and its ignore flag stop applying.
    return element && element->IsActiveAndEnabled() ? element : nullptr;
}

LayoutGroup* GroupOf(const Object& object) {
    if (!object.MayHold(LayoutGroup::Kind())) return nullptr;
    auto* group = object.GetComponent<LayoutGroup>();
    return group && group->IsActiveAndEnabled() ? group : nullptr;
}

}  // namespace

float MinSize(Object& object, int axis) {
    // Zero is an override and ends the search here; only a negative value falls through to the
    // group.
    if (auto* element = ElementOf(object); element && geometry::Axis(element->MinSize(), axis) >= 0)
        return geometry::Axis(element->MinSize(), axis);
    if (auto* group = GroupOf(object)) return group->MinSize(axis);
    return 0;
}

float PreferredSize(Object& object, int axis) {
    if (auto* element = ElementOf(object); element && geometry::Axis(element->PreferredSize(), axis) >= 0)
        return std::max(geometry::Axis(element->PreferredSize(), axis), MinSize(object, axis));
    float size = 0;
    if (auto* group = GroupOf(object))
        size = group->PreferredSize(axis);
    else if (auto* graphic = object.GetComponent<Graphic>())
        size = graphic->PreferredSize(axis);
    return std::max(size, MinSize(object, axis));
}

float PreferredHeightAt(Object& object, float width) {
    // An overridden height holds at any width; the width matters only to the group or graphic
    // below.
    if (auto* element = ElementOf(object); element && element->PreferredSize().y >= 0)
        return std::max(element->PreferredSize().y, MinSize(object, 1));
    float size = 0;
    if (auto* group = GroupOf(object))
        size = group->PreferredHeightAt(width);
    else if (auto* graphic = object.GetComponent<Graphic>())
        size = graphic->PreferredHeightAt(width);
    return std::max(size, MinSize(object, 1));
}

float FlexibleSize(Object& object, int axis) {
    if (auto* element = ElementOf(object); element && geometry::Axis(element->FlexibleSize(), axis) >= 0)
        return geometry::Axis(element->FlexibleSize(), axis);
    return 0;
}

bool IgnoresLayout(const Object& object) {
    auto* element = ElementOf(object);
    return element && element->IgnoreLayout();
}

}  // namespace engine::ui::layout
