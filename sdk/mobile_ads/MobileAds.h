#pragma once

#include <functional>
#include <memory>

#include "sdk/mobile_ads/AdNetwork.h"
#include "sdk/mobile_ads/AdTypes.h"

namespace engine {
class Engine;
}

namespace mobile_ads {

// The SDK's entry points for one engine: which ad network serves its ads, and initialisation.
class MobileAds {
public:
    // Serves every ad object of `engine` from `network` from now on. Main thread only.
    template <class T>
    static T& SetNetwork(engine::Engine& engine, std::unique_ptr<T> network) {
        T& ref = *network;
        Attach(engine, std::move(network));
        return ref;
    }
    // The network of `engine`, or null when none was set.
    static AdNetwork* Network(engine::Engine& engine);
    // Hands the back action to the network (AdNetwork::OnBackPressed); false without one.
    static bool BackPressed(engine::Engine& engine);

    // Initialises the network; `onComplete` runs on the main thread at a later frame (with
    // networkReady false when no network is set).
    static void Initialize(engine::Engine& engine, std::function<void(const InitializationStatus&)> onComplete);

private:
    static void Attach(engine::Engine& engine, std::unique_ptr<AdNetwork> network);
};

}  // namespace mobile_ads
