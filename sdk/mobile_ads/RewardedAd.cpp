/*
 * Passes an earned reward on as a public event with the ad itself as sender; the private
 * constructor keeps creation in Create, under shared ownership.
 */
#include "sdk/mobile_ads/RewardedAd.h"

namespace mobile_ads {

std::shared_ptr<RewardedAd> RewardedAd::Create(engine::Engine& engine, std::string adUnitId) {
    return std::shared_ptr<RewardedAd>(new RewardedAd(engine, std::move(adUnitId)));
}

RewardedAd::RewardedAd(engine::Engine& engine, std::string adUnitId)
    : FullScreenAd(engine, AdFormat::Rewarded, std::move(adUnitId)) {}

void RewardedAd::OnReward(const Reward& reward) { OnUserEarnedReward.Invoke(*this, reward); }

}  // namespace mobile_ads
