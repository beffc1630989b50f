/*
 * Keeps two separate listener lists and, on Invoke, runs the persistent one before the runtime
 * one. Which list a listener joins depends on the method that adds it, and removal works on the
 * runtime list alone.
 */
#include "engine/ui/ButtonClickedEvent.h"

namespace engine::ui {

ListenerId ButtonClickedEvent::AddPersistentListener(std::function<void()> listener) {
    return _persistent.AddListener(std::move(listener));
}

ListenerId ButtonClickedEvent::AddPersistentListener(const Component& owner, std::function<void()> listener) {
    return _persistent.AddListener(owner, std::move(listener));
}

ListenerId ButtonClickedEvent::AddListener(std::function<void()> listener) {
    return _runtime.AddListener(std::move(listener));
}

ListenerId ButtonClickedEvent::AddListener(const Component& owner, std::function<void()> listener) {
    return _runtime.AddListener(owner, std::move(listener));
}

// The id is looked up among the runtime listeners, so pass one that AddListener returned, not one
// from AddPersistentListener.
void ButtonClickedEvent::RemoveListener(ListenerId id) { _runtime.RemoveListener(id); }

void ButtonClickedEvent::RemoveAllListeners() { _runtime.RemoveAllListeners(); }

void ButtonClickedEvent::Invoke() {
    _persistent.Invoke();
    _runtime.Invoke();
}

size_t ButtonClickedEvent::ListenerCount() const { return _persistent.ListenerCount() + _runtime.ListenerCount(); }

size_t ButtonClickedEvent::PersistentListenerCount() const { return _persistent.ListenerCount(); }

}  // namespace engine::ui
