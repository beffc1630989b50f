/*
 * Turns pointer events into clicks and gives its target graphic a source for its tint. The
 * graphic's `_tintSource` points back at the button, so enabling, disabling and changing the
 * target all have to keep that link in step.
 */
#include "engine/ui/Button.h"

#include "engine/core/Object.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

bool Button::IsInteractable() const {
    if (!interactable) return false;
    // Starts at the button's own object, so a group beside the button counts as well as those
    // above.
    for (const Object* o = &GetObject(); o; o = o->Parent())
        if (auto* group = o->GetComponent<CanvasGroup>(); group && !group->interactable) return false;
    return true;
}

void Button::Click() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::SetTargetGraphic(Graphic* graphic) {
    // The old graphic is let go only if it still points here, as another button may have claimed
    // it.
    if (Graphic* old = _target.Get(); old && old->_tintSource.Get() == this) old->_tintSource.Reset();
    _target = graphic;
    // From now on OnUiEnable keeps this choice, even a null one.
    _targetChosen = true;
    if (graphic && IsActiveAndEnabled()) graphic->_tintSource = this;
}

Color Button::CurrentTint() const {
    if (!IsInteractable()) return disabledColor;
    return _pressed ? pressedColor : normalColor;
}

void Button::OnUiEnable() {
    if (!_targetChosen) _target = GetObject().GetComponent<Graphic>();
    if (Graphic* graphic = _target.Get()) graphic->_tintSource = this;
}

void Button::OnUiDisable() {
    _pressed = false;
    if (Graphic* graphic = _target.Get(); graphic && graphic->_tintSource.Get() == this) graphic->_tintSource.Reset();
}

void Button::OnPointerDown(const PointerEvent&) { _pressed = IsInteractable(); }

void Button::OnPointerUp(const PointerEvent&) { _pressed = false; }

void Button::OnPointerClick(const PointerEvent&) { Click(); }

void Button::OnPointerCancel() { _pressed = false; }

}  // namespace engine::ui
