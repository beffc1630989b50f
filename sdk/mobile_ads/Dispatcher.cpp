/*
 * Queues calls and runs them from a frame hook. Of() attaches the instance and ties it to the
 * frame loop: the hook delivers, and the due source tells when the earliest waiting call is due.
 * Post stamps each call with its frame and due time, and DeliverDue takes out those that are
 * ready.
 */
#include "sdk/mobile_ads/Dispatcher.h"

#include <algorithm>

#include "engine/core/Clock.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace mobile_ads {

Dispatcher::Dispatcher(engine::Engine& engine) : _engine(engine) {}

Dispatcher& Dispatcher::Of(engine::Engine& engine) {
    if (auto* existing = engine.FindService<Dispatcher>()) return *existing;
    auto& dispatcher = engine.AddService(std::make_unique<Dispatcher>(engine));
    engine.AddFrameHook(engine::FrameStage::Input, [&dispatcher] { dispatcher.DeliverDue(); });
    engine.AddDueSource([&dispatcher] { return dispatcher.NextDueNanos(); });
    return dispatcher;
}

void Dispatcher::Post(std::function<void()> call, double delaySeconds) {
    std::int64_t delay = delaySeconds > 0 ? engine::SecondsToNanos(delaySeconds) : 0;
    _pending.push_back({_engine.FrameCount(), _engine.TimeNanos() + delay, std::move(call)});
}

std::int64_t Dispatcher::NextDueNanos() const {
    std::int64_t due = engine::Engine::NeverDue;
    for (const Pending& p : _pending) due = std::min(due, p.dueNanos);
    return due;
}

void Dispatcher::DeliverDue() {
    // Calls posted by the handlers run now wait for a later frame, so they are left in place.
    std::uint64_t frame = _engine.FrameCount();
    std::int64_t now = _engine.TimeNanos();
    std::vector<std::function<void()>> due;
    std::vector<Pending> waiting;
    for (auto& p : _pending) {
        // Both tests matter: a call posted in frame 10 without a delay is due at once by time, yet
        // runs in frame 11 at the earliest.
        if (p.postedInFrame < frame && p.dueNanos <= now)
            due.push_back(std::move(p.call));
        else
            waiting.push_back(std::move(p));
    }
    // Put back before any call runs; done afterwards, it would overwrite what the handlers post.
    _pending = std::move(waiting);
    for (auto& call : due) engine::RunGuarded(_engine.GetLog(), nullptr, call);
}

}  // namespace mobile_ads
