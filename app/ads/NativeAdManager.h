#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace mobile_ads {
class AdObject;
class NativeAd;
struct AdFailedToLoadEventArgs;
struct NativeAdEventArgs;
}  // namespace mobile_ads

// The app-wide supplier of native ads for the home screen's grid: preloads them into a
// first-in-first-out queue, hands them out one at a time, refills the queue when it runs low
// and retries failed loads after 5 s. Ads waiting plus loads in flight never exceed
// QueueCeiling, however many cards ask.
class NativeAdManager : public engine::Behaviour {
public:
    static constexpr std::int32_t InitialBatch = 11;
    static constexpr std::size_t RefillThreshold = 5;
    static constexpr std::int32_t RefillBatch = 6;
    static constexpr std::size_t QueueCeiling = 30;
    static constexpr double RetryDelaySeconds = 5.0;

    // Native ad unit id; a setting of the scene object.
    std::string ID = "ca-app-pub-3940256099942544/2247696110";

    static NativeAdManager* Instance();

    // The oldest loaded ad, or null when none is ready (one more is then requested).
    std::shared_ptr<mobile_ads::NativeAd> GetNextAd();
    bool HasLoadedAds() const { return !readyNativeAd.empty(); }
    std::size_t ReadyCount() const { return readyNativeAd.size(); }
    std::size_t InFlightCount() const { return loadsInFlight; }

    // Starts `amount` loaders, or as many as the ceiling leaves room for (ads waiting plus
    // loads in flight); logs a refusal when it leaves none. Internal; public for tests.
    void RequestNativeAdLoad(std::int32_t amount);

    void Start() override;

private:
    engine::Routine WaitAndRequest();
    void HandleNativeAdLoaded(mobile_ads::AdObject& sender, const mobile_ads::NativeAdEventArgs& args);
    void HandleAdFailedToLoad(mobile_ads::AdObject& sender, const mobile_ads::AdFailedToLoadEventArgs& args);

    std::size_t RoomUnderCeiling() const;

    static engine::Weak<NativeAdManager> _instance;
    std::deque<std::shared_ptr<mobile_ads::NativeAd>> readyNativeAd;
    std::size_t loadsInFlight = 0;
};
