/*
 * Pairs a creative, complete from construction, with the scene object that shows its icon, and
 * passes paid reports on as an event.
 */
#include "sdk/mobile_ads/NativeAd.h"

#include "engine/core/Object.h"
#include "sdk/mobile_ads/AdNetwork.h"

namespace mobile_ads {

std::shared_ptr<NativeAd> NativeAd::Create(engine::Engine& engine, std::string adUnitId, Creative creative) {
    return std::shared_ptr<NativeAd>(new NativeAd(engine, std::move(adUnitId), std::move(creative)));
}

NativeAd::NativeAd(engine::Engine& engine, std::string adUnitId, Creative creative)
    : AdObject(engine, AdFormat::Native, std::move(adUnitId)), _creative(std::move(creative)) {}

bool NativeAd::RegisterIconImageGameObject(engine::Object& iconView) {
    AdNetwork* network = Network();
    // A refusal changes nothing, so an earlier icon view stays registered.
    if (IsDestroyed() || !network) return false;
    // Set before the network is told, so IconView() already gives the new view during that call.
    _iconView = &iconView;
    network->RegisterIconView(*this, iconView);
    return true;
}

void NativeAd::OnPaid(const AdValueEventArgs& args) { OnPaidEvent.Invoke(*this, args); }

}  // namespace mobile_ads
