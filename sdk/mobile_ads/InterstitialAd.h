/*
 * Declares a full-screen ad with no events of its own; the private constructor sends callers
 * through Create.
 */
#pragma once

#include <memory>
#include <string>

#include "sdk/mobile_ads/FullScreenAd.h"

namespace mobile_ads {

class InterstitialAd final : public FullScreenAd {
public:
    static std::shared_ptr<InterstitialAd> Create(engine::Engine& engine, std::string adUnitId);

private:
    InterstitialAd(engine::Engine& engine, std::string adUnitId);
};

}  // namespace mobile_ads
