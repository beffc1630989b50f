#pragma once

#include <functional>
#include <utility>

#include "engine/core/Event.h"

namespace engine::ui {

// An event that hands its listeners one value. It has the engine Event's rules (order added,
// listeners of destroyed components skipped, a raise calls the listeners present when it
// began), because it is one: the value travels beside it. A raise from inside a listener hands
// the inner value to the inner raise only.
template <class T>
class ValueEvent {
public:
    ValueEvent() = default;
    // Listeners reach the value through this object, so it stays where it was made.
    ValueEvent(const ValueEvent&) = delete;
    ValueEvent& operator=(const ValueEvent&) = delete;

    ListenerId AddListener(std::function<void(const T&)> listener) {
        return _event.AddListener([this, listener = std::move(listener)] { listener(*_current); });
    }
    ListenerId AddListener(const Component& owner, std::function<void(const T&)> listener) {
        return _event.AddListener(owner, [this, listener = std::move(listener)] { listener(*_current); });
    }
    void RemoveListener(ListenerId id) { _event.RemoveListener(id); }
    void RemoveAllListeners() { _event.RemoveAllListeners(); }
    size_t ListenerCount() const { return _event.ListenerCount(); }

    void Invoke(const T& value) {
        const T* outer = _current;
        T copy = value;
        _current = &copy;
        struct Restore {
            ValueEvent* self;
            const T* outer;
            ~Restore() { self->_current = outer; }
        } restore{this, outer};
        _event.Invoke();
    }

private:
    Event _event;
    const T* _current = nullptr;
};

}  // namespace engine::ui
