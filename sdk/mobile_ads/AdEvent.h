#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Weak.h"

namespace mobile_ads {

class AdObject;

using HandlerId = std::uint64_t;

// An event of an ad object: handlers take the sender and the event's arguments and are called in
// the order they were added. The SDK raises it on the main thread only, from its dispatcher and
// never from inside a call of the app. A raise calls the handlers present when it began; one
// tied to a component is skipped once that component is destroyed.
template <class Args>
class AdEvent {
public:
    using Handler = std::function<void(AdObject& sender, const Args& args)>;

    HandlerId Add(Handler handler) { return Insert(std::move(handler), nullptr); }
    HandlerId Add(const engine::Component& owner, Handler handler) { return Insert(std::move(handler), &owner); }
    void Remove(HandlerId id) {
        for (auto& entry : _entries)
            if (entry->id == id) entry->removed = true;
        std::erase_if(_entries, [](const auto& e) { return e->removed; });
    }
    size_t HandlerCount() const {
        size_t n = 0;
        for (auto& entry : _entries)
            if (Callable(*entry)) ++n;
        return n;
    }

    // Called by the SDK's dispatcher.
    void Invoke(AdObject& sender, const Args& args) {
        auto snapshot = _entries;
        for (auto& entry : snapshot)
            if (Callable(*entry)) entry->call(sender, args);
    }

private:
    struct Entry {
        HandlerId id;
        Handler call;
        engine::Weak<const engine::Component> owner;
        bool owned = false;
        bool removed = false;
    };
    static bool Callable(const Entry& e) { return !e.removed && (!e.owned || e.owner); }
    HandlerId Insert(Handler handler, const engine::Component* owner) {
        auto entry = std::make_shared<Entry>();
        entry->id = _nextId++;
        entry->call = std::move(handler);
        if (owner) {
            entry->owner = owner;
            entry->owned = true;
        }
        _entries.push_back(std::move(entry));
        return _entries.back()->id;
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    HandlerId _nextId = 1;
};

}  // namespace mobile_ads
