#pragma once

#include "engine/core/Math.h"
#include "engine/core/Weak.h"
#include "engine/ui/ButtonClickedEvent.h"
#include "engine/ui/PointerHandlers.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

class Graphic;

// A control that runs its listeners when tapped. Its look is a tint of its target graphic
// (the graphic on its own object unless set): normal, pressed while the pointer holds it,
// disabled while it is not interactable.
class Button final : public UiComponent, public PointerHandler {
public:
    ButtonClickedEvent onClick;
    bool interactable = true;
    Color normalColor{1, 1, 1, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Runs the listeners as a tap would: nothing when the button is destroyed, inactive in the
    // hierarchy or not interactable.
    void Click();
    // The flag, and no canvas group above says otherwise.
    bool IsInteractable() const;
    bool IsPressed() const { return _pressed; }

    void SetTargetGraphic(Graphic* graphic);
    Graphic* TargetGraphic() const { return _target.Get(); }
    Color CurrentTint() const;

    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;
    void OnPointerClick(const PointerEvent& event) override;
    void OnPointerCancel() override;

protected:
    void OnUiEnable() override;
    void OnUiDisable() override;

private:
    friend class Graphic;
    Weak<Graphic> _target;
    bool _targetChosen = false;
    bool _pressed = false;
};

}  // namespace engine::ui
