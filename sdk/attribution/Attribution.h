#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/core/Task.h"
#include "sdk/attribution/AdRevenue.h"
#include "sdk/attribution/AdRevenueOutbox.h"

namespace engine {
class Engine;
}

namespace attribution {

struct AttributionConfig {
    // Where records are posted as JSON; empty keeps them in the outbox unsent.
    std::string collectorUrl;
    // The outbox folder; empty means "attribution-outbox" in the data folder.
    std::string outboxFolder;
    // Waits after a failed post, doubling from the first to the last.
    double firstRetrySeconds = 1.0;
    double maxRetrySeconds = 60.0;
};

// The attribution SDK of one engine: tracked ad-revenue records go to the durable outbox at
// once and are posted to the collector one at a time, oldest first, until it acknowledges each
// with a 2xx; failed posts are retried with a growing wait of game time. Records left in the
// outbox by an earlier run are sent first. A record is removed only after its 2xx, so a record
// whose acknowledgement was lost is sent again with the same id, and the collector counts it
// once. Main thread only.
class Attribution {
public:
    // Attaches the SDK to `engine` as a service and starts delivering. Throws std::logic_error
    // when it is started twice, std::runtime_error when the outbox cannot be made.
    static Attribution& Start(engine::Engine& engine, AttributionConfig config);
    // The SDK of `engine`, or null before Start.
    static Attribution* Find(engine::Engine& engine);

    Attribution(engine::Engine& engine, AttributionConfig config);
    ~Attribution();

    // Stores the record durably and queues it for delivery; returns its id. Where the engine
    // writes off the main thread the record is written there and queued for delivery once it is
    // stored (a failure is logged and the record dropped); otherwise it survives a crash once this
    // returns, and a failure throws std::runtime_error.
    std::string TrackAdRevenue(const AdRevenue& record);

    const AttributionConfig& Config() const { return _config; }
    AdRevenueOutbox& Outbox() { return _outbox; }
    // Records not yet acknowledged.
    std::size_t PendingCount() const { return _queue.size(); }
    std::uint64_t DeliveredCount() const { return _delivered; }
    // Posts made, successful or not.
    std::uint64_t AttemptCount() const { return _attempts; }

private:
    engine::Task<void> DeliverLoop();

    engine::Engine& _engine;
    AttributionConfig _config;
    AdRevenueOutbox _outbox;
    std::deque<std::string> _queue;
    std::uint64_t _delivered = 0;
    std::uint64_t _attempts = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace attribution
