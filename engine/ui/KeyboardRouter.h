#pragma once

#include "engine/core/Weak.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/KeyboardHandlers.h"
#include "engine/ui/ValueEvent.h"

namespace engine {
class Component;
class Object;
}  // namespace engine

namespace engine::ui {

class UiSystem;

// The keyboard path. At most one control holds the focus (a component that is a
// KeyboardHandler); key events go to it first, and the keys it does not take, or every key when
// nothing holds the focus, go to onKey (the system's back action among them). Committed text
// goes to the focus only. The window's text input (and so an on-screen keyboard) is on exactly
// while something holds the focus. A press anywhere outside the focused control's object clears
// the focus, as does that object going away or being hidden.
//
// Events come down the pointer path's queue, so taps, keys and text keep their order.
class KeyboardRouter {
public:
    explicit KeyboardRouter(UiSystem& ui) : _ui(ui) {}

    // Throws std::invalid_argument when the component is no KeyboardHandler.
    void Focus(Component& component);
    void ClearFocus();
    // The control holding the focus; null when none does.
    Component* Focused() const;
    bool TextInputActive() const { return _textInput; }

    // A key event or a text input event, now.
    void Handle(const gfx::InputEvent& event);
    // The pointer went down on `hit` (null: on nothing).
    void PointerDownOn(const Object* hit);
    // Drops a focus whose control went away or was hidden; the input stage calls it.
    void Check();

    // Keys the focused control did not take.
    ValueEvent<KeyEvent> onKey;

private:
    void SetTextInput(bool on);

    UiSystem& _ui;
    Weak<Component> _focus;
    bool _textInput = false;
};

}  // namespace engine::ui
