/*
 * Turns a paid event into a revenue record, converting millionths to whole currency units, and
 * passes it to the attribution SDK found through the sender's engine.
 */
#include "app/ads/PaidEventsTracker.h"

#include "engine/core/Engine.h"
#include "sdk/attribution/AdRevenue.h"
#include "sdk/attribution/Attribution.h"
#include "sdk/mobile_ads/AdObject.h"

void PaidEventsTracker::HandlePaidEvent(mobile_ads::AdObject& sender, const mobile_ads::AdValueEventArgs& eventArgs) {
    engine::Engine& engine = sender.GetEngine();
    engine::Log& log = engine.GetLog();
    // The amount is in millionths: 2500 becomes 0.0025 in the record, while the log line below
    // keeps 2500.
    const mobile_ads::AdValue& value = eventArgs.adValue;
    log.Info("HandleAdPaidEvent1");

    attribution::AdRevenue record("admob_sdk");
    // In double precision: a single-precision quotient would change revenues above a few
    // currency units in their seventh digit.
    record.SetRevenue(static_cast<double>(value.value) / 1000000.0, value.currencyCode);
    // Without a running SDK the record is dropped, not queued; the event is still logged.
    if (auto* sdk = attribution::Attribution::Find(engine))
        sdk->TrackAdRevenue(record);
    else
        log.Warning("attribution is not running; an ad revenue record was not kept");

    log.Info("HandleAdPaidEvent received impression-level ad revenue (in micros):" + std::to_string(value.value) +
             ", precision: " + mobile_ads::PrecisionTypeName(value.precision) + ", currency:" + value.currencyCode);
}
