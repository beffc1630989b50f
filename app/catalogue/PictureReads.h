#pragma once

#include <atomic>
#include <map>
#include <memory>

namespace engine::ui {
class RawImage;
}

// The cache reads under way, by the element each will set. Each read holds a cancel handle:
// while the handle lives the element counts as being loaded into, and when the element's card
// lets it go (Drop) every read for it is cancelled, so a worker that has not reached one yet
// skips it. A fast scroll queues a read and decode for every card it passes, and each decoded
// picture (1 MB at 512 x 512) would be held until the main thread threw it away. Handles are
// made, dropped and destroyed on the main thread; a worker only reads Wanted().
class PictureReads {
    struct State;

public:
    class Handle {
    public:
        Handle() = default;
        Handle(Handle&& other) noexcept = default;
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { Release(); }

        // Whether the read is still wanted; safe from any thread.
        bool Wanted() const { return !_wanted || _wanted->load(); }
        // The flag itself, for a worker to hold: the handle stays on the main thread.
        std::shared_ptr<const std::atomic<bool>> Flag() const { return _wanted; }

    private:
        friend class PictureReads;
        void Release();
        std::weak_ptr<State> _state;
        const engine::ui::RawImage* _element = nullptr;
        std::shared_ptr<std::atomic<bool>> _wanted;
    };

    PictureReads();

    // A read for the element begins; it ends when the handle goes. A null element (the
    // element went already) gets a handle that counts nowhere.
    Handle Begin(const engine::ui::RawImage* element);
    // Cancels every read under way for the element.
    void Drop(const engine::ui::RawImage& image);
    bool IsReading(const engine::ui::RawImage& image) const;

private:
    // Shared with the handles, which may outlive the loader in a coroutine's frame.
    struct State {
        std::multimap<const engine::ui::RawImage*, std::shared_ptr<std::atomic<bool>>> reads;
    };
    std::shared_ptr<State> _state;
};
