#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Weak.h"
#include "sdk/mobile_ads/AdTypes.h"

namespace mobile_ads {
class AdObject;
class RewardedAd;
}  // namespace mobile_ads

// The app-wide controller of rewarded ads: keeps one loading or loaded from the moment its scene
// starts, replaces it after every reward, close and failed show, and retries failed loads every
// 3.2 s.
class RewardedAdsManager : public engine::Behaviour {
public:
    using EarnedRewardAction = std::function<void(mobile_ads::AdObject& sender, const mobile_ads::Reward& reward)>;
    using ClosedAction = std::function<void(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args)>;

    // Ad unit id of the rewarded ad; a setting of the scene object.
    std::string adUnitId = "ca-app-pub-3940256099942544/5224354917";
    // Raised once for each reward earned, after the next ad has been requested.
    engine::Event RewardEarned;

    static RewardedAdsManager* Instance();

    // True when the current ad exists and the SDK reports it loaded.
    bool IsAdLoaded() const;
    // Attaches the two handlers to the current ad (they stay with that ad object) and shows it.
    // Callers check IsAdLoaded() first.
    void ShowRewardedAd(EarnedRewardAction earnedRewardAction, ClosedAction closedAction);
    mobile_ads::RewardedAd* CurrentAd() const { return rewardedAd.get(); }

    void Start() override;

private:
    void CreateAndLoadRewardedAd();
    engine::Routine WaitAndRequest();
    void HandleRewardedAdLoaded(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleRewardedAdFailedToLoad(mobile_ads::AdObject& sender, const mobile_ads::AdFailedToLoadEventArgs& args);
    void HandleRewardedAdOpening(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleRewardedAdFailedToShow(mobile_ads::AdObject& sender, const mobile_ads::AdErrorEventArgs& args);
    void HandleRewardedAdClosed(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleUserEarnedReward(mobile_ads::AdObject& sender, const mobile_ads::Reward& reward);

    static engine::Weak<RewardedAdsManager> _instance;
    std::shared_ptr<mobile_ads::RewardedAd> rewardedAd;
};
