/*
 * Works out the colour a graphic is drawn with and pairs it with a button on the same object,
 * whose current tint then multiplies that colour.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

Color Graphic::DrawColor(float groupAlpha) const {
    Color c = color;
    if (Button* button = _tintSource.Get()) {
        Color tint = button->CurrentTint();
        c = {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
    }
    c.a *= groupAlpha;
    return c;
}

void Graphic::OnUiEnable() {
    if (_tintSource) return;
    // A button whose target was chosen is left alone, even when that target is null.
    if (auto* button = GetObject().GetComponent<Button>(); button && !button->_targetChosen && !button->_target) {
        button->_target = this;
        _tintSource = button;
    }
}

void Graphic::ContentChanged() {
    if (IsAlive() && GetObject().IsAlive()) Ui().MarkLayoutDirty(GetObject());
}

}  // namespace engine::ui
