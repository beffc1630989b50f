#pragma once

#include <functional>

#include "engine/core/Event.h"

namespace engine::ui {

// A button's click. Listeners bound by the scene (persistent) stay for the button's life;
// listeners added by code go with RemoveAllListeners. A click calls the scene's listeners
// first, then the code's, each in the order added, with the engine Event's rules.
class ButtonClickedEvent {
public:
    ListenerId AddPersistentListener(std::function<void()> listener);
    ListenerId AddPersistentListener(const Component& owner, std::function<void()> listener);
    ListenerId AddListener(std::function<void()> listener);
    ListenerId AddListener(const Component& owner, std::function<void()> listener);
    // Removes a listener added by code.
    void RemoveListener(ListenerId id);
    // Removes the listeners added by code; the scene's stay.
    void RemoveAllListeners();
    void Invoke();
    size_t ListenerCount() const;
    size_t PersistentListenerCount() const;

private:
    Event _persistent;
    Event _runtime;
};

}  // namespace engine::ui
