#pragma once

#include <memory>
#include <string>

#include "sdk/mobile_ads/FullScreenAd.h"

namespace mobile_ads {

// A full-screen ad that grants a reward once the user has watched it long enough.
class RewardedAd final : public FullScreenAd {
public:
    static std::shared_ptr<RewardedAd> Create(engine::Engine& engine, std::string adUnitId);

    AdEvent<Reward> OnUserEarnedReward;

private:
    RewardedAd(engine::Engine& engine, std::string adUnitId);
    void OnReward(const Reward& reward) override;
};

}  // namespace mobile_ads
