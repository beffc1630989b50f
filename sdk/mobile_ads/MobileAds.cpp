/*
 * Keeps the ad network as a service of the engine and passes initialisation and the back action on
 * to it.
 */
#include "sdk/mobile_ads/MobileAds.h"

#include "engine/core/Engine.h"
#include "sdk/mobile_ads/Dispatcher.h"

namespace mobile_ads {

void MobileAds::Attach(engine::Engine& engine, std::unique_ptr<AdNetwork> network) {
    Dispatcher::Of(engine);
    engine.AddService<AdNetwork>(std::move(network));
}

AdNetwork* MobileAds::Network(engine::Engine& engine) { return engine.FindService<AdNetwork>(); }

void MobileAds::Initialize(engine::Engine& engine, std::function<void(const InitializationStatus&)> onComplete) {
    Dispatcher& dispatcher = Dispatcher::Of(engine);
    // Holds the dispatcher by reference, so a network must not keep this past the dispatcher's
    // life. Posting keeps onComplete out of the Initialize call even when the network answers at
    // once.
    auto done = [&dispatcher, onComplete = std::move(onComplete)](const InitializationStatus& status) {
        if (onComplete) dispatcher.Post([onComplete, status] { onComplete(status); });
    };
    if (AdNetwork* network = Network(engine))
        network->Initialize(std::move(done));
    else
        done(InitializationStatus{false});
}

bool MobileAds::BackPressed(engine::Engine& engine) {
    AdNetwork* network = Network(engine);
    return network && network->OnBackPressed();
}

}  // namespace mobile_ads
