#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Weak.h"

namespace engine {

class Component;

using ListenerId = std::uint64_t;

// A parameterless event. Listeners are called in the order they were added. A raise calls the
// listeners present when it began: one added during the raise waits for the next raise, one
// removed during it is not called. A listener tied to a component is skipped once that
// component (or its object) is destroyed.
class Event {
public:
    ListenerId AddListener(std::function<void()> listener);
    ListenerId AddListener(const Component& owner, std::function<void()> listener);
    void RemoveListener(ListenerId id);
    void RemoveAllListeners();
    void Invoke();
    // Listeners still able to be called.
    size_t ListenerCount() const;

private:
    struct Entry {
        ListenerId id;
        std::function<void()> call;
        Weak<const Component> owner;
        bool owned = false;
        bool removed = false;
    };
    ListenerId Add(std::function<void()> listener, const Component* owner);
    std::vector<std::shared_ptr<Entry>> _entries;
    ListenerId _nextId = 1;
    // Listeners whose owner is gone are dropped at each Invoke, and when the list has doubled
    // since it was last pruned: an event raised rarely, that many short-lived components listen
    // to, stays as long as its live listeners.
    std::size_t _pruneAt = 64;
};

}  // namespace engine
