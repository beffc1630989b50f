#include "sdk/attribution/Attribution.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/net/RetryAfter.h"
#include "engine/net/HttpRequest.h"
#include "engine/platform/Paths.h"

namespace attribution {

namespace {

std::string OutboxFolderFor(engine::Engine& engine, const AttributionConfig& config) {
    if (!config.outboxFolder.empty()) return config.outboxFolder;
    return engine.GetService<engine::Paths>().dataDir + "/attribution-outbox";
}

// A refusal that no retry can change: the collector will never take this record.
bool IsPermanentRefusal(int status) { return status >= 400 && status < 500 && status != 408 && status != 429; }

}  // namespace

Attribution& Attribution::Start(engine::Engine& engine, AttributionConfig config) {
    if (Find(engine)) throw std::logic_error("the attribution SDK is already started");
    auto& sdk = engine.AddService(std::make_unique<Attribution>(engine, std::move(config)));
    engine.StartTask(sdk.DeliverLoop());
    return sdk;
}

Attribution* Attribution::Find(engine::Engine& engine) { return engine.FindService<Attribution>(); }

Attribution::Attribution(engine::Engine& engine, AttributionConfig config)
    : _engine(engine), _config(std::move(config)), _outbox(OutboxFolderFor(engine, _config)) {
    for (auto& id : _outbox.Ids()) _queue.push_back(id);
    if (!_queue.empty())
        _engine.GetLog().Info("attribution: " + std::to_string(_queue.size()) +
                              " ad revenue records wait in the outbox");
}

Attribution::~Attribution() { *_alive = false; }

std::string Attribution::TrackAdRevenue(const AdRevenue& record) {
    engine::DiskWriter* writer = _engine.OffMainThreadWriter();
    if (!writer) {
        std::string id = _outbox.Add(record);
        _queue.push_back(id);
        return id;
    }
    std::string id;
    engine::DiskWrite write = _outbox.Add(record, *writer, id);
    // Delivered only once stored, so that a record is never posted before it could be read back.
    write.OnDone([this, alive = _alive, id](const engine::DiskWriteResult& result) {
        if (!*alive) return;
        if (result.ok)
            _queue.push_back(id);
        else
            _engine.GetLog().Error("attribution: ad revenue record " + id + " not stored: " + result.error);
    });
    return id;
}

engine::Task<void> Attribution::DeliverLoop() {
    // The engine frees this loop's frame before its services, but a test may drop the service
    // first; the flag keeps the loop from touching it then.
    std::shared_ptr<bool> alive = _alive;
    if (_config.collectorUrl.empty()) {
        _engine.GetLog().Info("attribution: no collector is set; ad revenue records stay in the outbox");
        co_return;
    }
    auto& http = _engine.GetService<engine::net::HttpClient>();
    double wait = _config.firstRetrySeconds;
    bool failing = false;
    while (*alive) {
        if (_queue.empty()) {
            // Named rather than temporary: GCC 12 frees a temporary awaiter of a loop twice.
            engine::WaitUntil queued{[this, alive] { return !*alive || !_queue.empty(); }, engine::NeverByItself};
            co_await queued;
            continue;
        }
        std::string id = _queue.front();
        std::string body;
        try {
            body = _outbox.Read(id).ToJson();
        } catch (const std::exception& e) {
            // A file the outbox cannot read again is set aside rather than block every later record.
            _engine.GetLog().Error(std::string("attribution: outbox record set aside: ") + e.what());
            try {
                _outbox.Reject(id);
            } catch (const std::exception& again) {
                _engine.GetLog().Error(std::string("attribution: ") + again.what());
            }
            _queue.pop_front();
            continue;
        }

        engine::net::HttpRequest request = http.Post(_config.collectorUrl, body, "application/json");
        auto sent = request.Send();
        ++_attempts;
        co_await sent;
        if (!*alive) co_return;

        int status = request.StatusCode();
        if (request.Result() == engine::net::HttpResult::Success && status >= 200 && status < 300) {
            _queue.pop_front();
            ++_delivered;
            try {
                _outbox.Remove(id);
            } catch (const std::exception& e) {
                // Sent again after a restart; the collector counts it once.
                _engine.GetLog().Error(std::string("attribution: ") + e.what());
            }
            if (failing) _engine.GetLog().Info("attribution: the collector takes records again");
            failing = false;
            wait = _config.firstRetrySeconds;
            continue;
        }
        if (request.Result() == engine::net::HttpResult::ProtocolError && IsPermanentRefusal(status)) {
            _engine.GetLog().Error("attribution: the collector refused record " + id + " (" + request.Error() +
                                   "); it is set aside");
            _queue.pop_front();
            try {
                _outbox.Reject(id);
            } catch (const std::exception& e) {
                _engine.GetLog().Error(std::string("attribution: ") + e.what());
            }
            continue;
        }
        if (!failing)
            _engine.GetLog().Warning("attribution: cannot deliver ad revenue records (" + request.Error() +
                                     "); retrying");
        failing = true;
        // A collector that asks to be left alone for a while ("Retry-After") is, up to 5 minutes.
        const double delay = engine::net::RetryDelay(request, wait);
        request.Release();
        co_await engine::WaitSeconds{delay};
        wait = std::min(wait * 2, _config.maxRetrySeconds);
    }
}

}  // namespace attribution
