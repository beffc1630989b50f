/*
 * Stores an object's layout overrides and marks its layout dirty only when a value differs, so
 * setting the same size every frame causes no work.
 */
#include "engine/ui/LayoutElement.h"

#include "engine/core/Object.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

void LayoutElement::Changed() {
    // A size set while the component is not alive is stored, but marks nothing.
    if (!IsAlive()) return;
    Ui().MarkLayoutDirty(GetObject());
}

void LayoutElement::SetMinSize(Vec2 size) {
    if (size == _min) return;
    _min = size;
    Changed();
}

void LayoutElement::SetPreferredSize(Vec2 size) {
    if (size == _preferred) return;
    _preferred = size;
    Changed();
}

void LayoutElement::SetFlexibleSize(Vec2 size) {
    if (size == _flexible) return;
    _flexible = size;
    Changed();
}

void LayoutElement::SetIgnoreLayout(bool ignore) {
    if (ignore == _ignoreLayout) return;
    _ignoreLayout = ignore;
    // Every kind of group, a grid too, places a different set of children now.
    if (Object* parent = GetObject().Parent())
        if (auto* group = parent->GetComponent<LayoutGroup>()) group->SetDirty();
    Changed();
}

}  // namespace engine::ui
