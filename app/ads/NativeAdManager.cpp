/*
 * Stocks native ads ahead of need. Each request starts one loader per ad; a loaded ad joins the
 * back of the queue, and GetNextAd takes from the front and tops the queue up. The ready queue and
 * the count of loads in flight together decide how much may still be requested.
 */
#include "app/ads/NativeAdManager.h"

#include "app/ads/ControllerInstance.h"
#include "app/ads/PaidEventsTracker.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/AdLoader.h"
#include "sdk/mobile_ads/NativeAd.h"

engine::Weak<NativeAdManager> NativeAdManager::_instance;

NativeAdManager* NativeAdManager::Instance() { return _instance.Get(); }

void NativeAdManager::Start() {
    if (!ClaimControllerInstance(*this, _instance)) return;
    RequestNativeAdLoad(InitialBatch);
}

void NativeAdManager::RequestNativeAdLoad(std::int32_t amount) {
    if (amount <= 0) return;
    const std::size_t room = RoomUnderCeiling();
    if (room == 0) {
        GetLog().Info("ZA:Too many native ads is already loaded");
        return;
    }
    // With 27 ads ready and 1 load in flight the room is 2, so a refill of 6 is cut to 2. The cast
    // back cannot overflow, since room is smaller than amount here.
    if (static_cast<std::size_t>(amount) > room) amount = static_cast<std::int32_t>(room);
    for (std::int32_t i = 0; i < amount; ++i) {
        // Counted before LoadAd, so that a result arriving at once finds its own load to take off.
        ++loadsInFlight;
        auto loader = mobile_ads::AdLoader::CreateForNativeAds(GetEngine(), ID);
        loader->OnNativeAdLoaded.Add(*this, [this](auto& sender, auto& args) { HandleNativeAdLoaded(sender, args); });
        loader->OnAdFailedToLoad.Add(*this, [this](auto& sender, auto& args) { HandleAdFailedToLoad(sender, args); });
        loader->LoadAd(mobile_ads::AdRequest::Default());
    }
    GetLog().Info("==ZA:Native ad requested " + std::to_string(amount) + " times");
}

void NativeAdManager::HandleNativeAdLoaded(mobile_ads::AdObject&, const mobile_ads::NativeAdEventArgs& args) {
    // The load is over even when it brings no ad, so its place is freed before the null check. The
    // guard keeps the unsigned count from wrapping below zero.
    if (loadsInFlight > 0) --loadsInFlight;
    GetLog().Info("=======Native ad loaded.", &GetObject());
    if (!args.nativeAd) return;
    args.nativeAd->OnPaidEvent.Add(&PaidEventsTracker::HandlePaidEvent);
    readyNativeAd.push_back(args.nativeAd);
}

void NativeAdManager::HandleAdFailedToLoad(mobile_ads::AdObject&, const mobile_ads::AdFailedToLoadEventArgs& args) {
    if (loadsInFlight > 0) --loadsInFlight;
    GetLog().Info("=HandleAdFailedToLoad. " + args.ErrorText());
    StartRoutine(WaitAndRequest());
}

engine::Routine NativeAdManager::WaitAndRequest() {
    co_await engine::WaitSeconds{RetryDelaySeconds};
    // Other requests may have used up the room during the wait; checking first also avoids logging
    // a refusal.
    if (RoomUnderCeiling() > 0) RequestNativeAdLoad(1);
}

std::size_t NativeAdManager::RoomUnderCeiling() const {
    const std::size_t held = readyNativeAd.size() + loadsInFlight;
    // Compared before subtracting, because the unsigned difference would wrap to a huge room.
    return held >= QueueCeiling ? 0 : QueueCeiling - held;
}

std::shared_ptr<mobile_ads::NativeAd> NativeAdManager::GetNextAd() {
    if (readyNativeAd.empty()) {
        RequestNativeAdLoad(1);
        return nullptr;
    }
    auto ad = std::move(readyNativeAd.front());
    readyNativeAd.pop_front();
    // From 11 ready ads, the sixth hand-out leaves 5 and requests 6 more. Loads in flight do not
    // count in this test, only towards the ceiling.
    if (readyNativeAd.size() <= RefillThreshold) RequestNativeAdLoad(RefillBatch);
    return ad;
}
