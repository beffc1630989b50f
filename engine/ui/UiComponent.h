#pragma once

#include "engine/core/Component.h"

namespace engine::ui {

class UiSystem;

// Base of the UI controls. Every change of a control's presence (created shown, shown, hidden,
// destroyed) tells the UI system, which is how layout groups learn that their children changed
// without scanning them every frame. Subclasses use the OnUi* steps; the engine's own steps
// are sealed here so that the notice is never forgotten.
class UiComponent : public Component {
public:
    UiSystem& Ui() const;

protected:
    virtual void OnUiCreate() {}
    virtual void OnUiEnable() {}
    virtual void OnUiDisable() {}
    virtual void OnUiDestroy() {}

private:
    void OnCreate() final;
    void OnEnable() final;
    void OnDisable() final;
    void OnDestroy() final;
};

}  // namespace engine::ui
