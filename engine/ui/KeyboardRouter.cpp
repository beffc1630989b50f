/*
 * Keeps a weak reference to the focused component and switches the window's text input along with
 * it. Each event handled runs Check first, so a focus whose control was destroyed or hidden is
 * dropped before delivery. Text without a focus is discarded, while a key nobody took falls
 * through to onKey.
 */
#include "engine/ui/KeyboardRouter.h"

#include <stdexcept>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

void KeyboardRouter::Focus(Component& component) {
    auto* handler = dynamic_cast<KeyboardHandler*>(&component);
    if (!handler) throw std::invalid_argument("only a keyboard handler can take the focus");
    if (_focus.Get() == &component) return;
    ClearFocus();
    _focus = &component;
    SetTextInput(true);
    handler->OnFocusGained();
}

void KeyboardRouter::ClearFocus() {
    Component* was = _focus.Get();
    // Emptied before OnFocusLost runs, so a handler that asks for the focus there gets null.
    _focus.Reset();
    SetTextInput(false);
    if (auto* handler = dynamic_cast<KeyboardHandler*>(was)) handler->OnFocusLost();
}

Component* KeyboardRouter::Focused() const {
    Component* c = _focus.Get();
    return c && c->IsActiveAndEnabled() ? c : nullptr;
}

void KeyboardRouter::Check() {
    // A hidden control still exists and hears OnFocusLost; a destroyed one leaves only the text
    // input to switch off.
    if (_focus.Get() && !Focused())
        ClearFocus();
    else if (!_focus.Get() && _textInput)
        SetTextInput(false);
}

void KeyboardRouter::Handle(const gfx::InputEvent& event) {
    Check();
    auto* handler = dynamic_cast<KeyboardHandler*>(Focused());
    if (event.kind == gfx::InputEventKind::TextInput) {
        if (handler) handler->OnTextInput(event.text);
        return;
    }
    if (event.kind != gfx::InputEventKind::Key) return;
    KeyEvent key{event.key, event.modifiers};
    if (handler && handler->OnKey(key)) return;
    onKey.Invoke(key);
}

void KeyboardRouter::PointerDownOn(const Object* hit) {
    Component* focused = _focus.Get();
    if (!focused) return;
    // A press on a descendant of the focused control's object keeps the focus too.
    for (const Object* o = hit; o; o = o->Parent())
        if (o == &focused->GetObject()) return;
    ClearFocus();
}

void KeyboardRouter::SetTextInput(bool on) {
    if (_textInput == on) return;
    _textInput = on;
    _ui.SetTextInput(on);
}

}  // namespace engine::ui
