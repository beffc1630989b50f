#pragma once

namespace mobile_ads {
class AdObject;
struct AdValueEventArgs;
}  // namespace mobile_ads

// Forwards the revenue of every ad impression to the attribution SDK: one ad-revenue record per
// paid event. Subscribed as a static handler to the paid event of every ad object the app makes.
class PaidEventsTracker {
public:
    PaidEventsTracker() = delete;

    // The sender only serves to reach its engine (log and attribution); it is not reported.
    static void HandlePaidEvent(mobile_ads::AdObject& sender, const mobile_ads::AdValueEventArgs& eventArgs);
};
