/*
 * Keeps listeners as shared entries in the order they were added, and raises the event by walking
 * a copy of that list. The copy and the list share the same entries, so a removal made in the
 * middle of a raise is noticed through the entry's flag. Entries whose owner is gone are swept out
 * here and there, not at the moment the owner dies.
 */
#include "engine/core/Event.h"

#include <algorithm>

#include "engine/core/Component.h"

namespace engine {

ListenerId Event::Add(std::function<void()> listener, const Component* owner) {
    auto entry = std::make_shared<Entry>();
    entry->id = _nextId++;
    entry->call = std::move(listener);
    entry->owner = Weak<const Component>(owner);
    // Tells a listener without an owner from one whose owner has died; both have an empty weak
    // reference.
    entry->owned = owner != nullptr;
    if (_entries.size() >= _pruneAt) {
        std::erase_if(_entries, [](const auto& e) { return e->owned && !e->owner; });
        // If 50 of 64 entries survive, the next sweep waits for 100.
        _pruneAt = std::max<std::size_t>(64, 2 * _entries.size());
    }
    _entries.push_back(entry);
    return entry->id;
}

ListenerId Event::AddListener(std::function<void()> listener) { return Add(std::move(listener), nullptr); }

ListenerId Event::AddListener(const Component& owner, std::function<void()> listener) {
    return Add(std::move(listener), &owner);
}

void Event::RemoveListener(ListenerId id) {
    for (auto& e : _entries)
        if (e->id == id) e->removed = true;
    std::erase_if(_entries, [&](const auto& e) { return e->id == id; });
}

void Event::RemoveAllListeners() {
    for (auto& e : _entries) e->removed = true;
    _entries.clear();
}

void Event::Invoke() {
    auto snapshot = _entries;
    for (auto& e : snapshot) {
        if (e->removed) continue;
        if (e->owned && !e->owner) continue;
        e->call();
    }
    std::erase_if(_entries, [](const auto& e) { return e->owned && !e->owner; });
}

size_t Event::ListenerCount() const {
    return std::count_if(_entries.begin(), _entries.end(),
                         [](const auto& e) { return !e->removed && (!e->owned || e->owner); });
}

}  // namespace engine
