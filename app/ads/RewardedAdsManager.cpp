/*
 * Keeps a rewarded ad on hand and replaces it once used. Start claims the class-wide instance and
 * requests the first ad; a failed load is retried after a pause, while a reward, a close or a
 * failed show requests the next ad at once. ShowRewardedAd adds the caller's handlers to the
 * current ad, beside the manager's own, and RewardEarned tells other listeners about rewards.
 */
#include "app/ads/RewardedAdsManager.h"

#include "app/ads/ControllerInstance.h"
#include <charconv>

#include "app/ads/PaidEventsTracker.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/RewardedAd.h"

namespace {

// Shortest decimal text that reads back as the same number: 10 → "10", 2.5 → "2.5".
std::string AmountText(double amount) {
    // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so 32
    // are enough and the result needs no error check.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, amount);
    // to_chars writes no terminating zero, so the text must be built from its start and end
    // pointers.
    return std::string(text, result.ptr);
}

}  // namespace

engine::Weak<RewardedAdsManager> RewardedAdsManager::_instance;

RewardedAdsManager* RewardedAdsManager::Instance() { return _instance.Get(); }

void RewardedAdsManager::Start() {
    if (!ClaimControllerInstance(*this, _instance)) return;
    CreateAndLoadRewardedAd();
}

// False, not a crash, before Start has made the first ad.
bool RewardedAdsManager::IsAdLoaded() const { return rewardedAd && rewardedAd->IsLoaded(); }

void RewardedAdsManager::CreateAndLoadRewardedAd() {
    // Handlers that callers attached stay with the old ad object; the new one starts with the
    // manager's own only.
    if (rewardedAd) rewardedAd->Destroy();
    rewardedAd = mobile_ads::RewardedAd::Create(GetEngine(), adUnitId);
    // Subscribed before LoadAd, so that an early result is not missed.
    rewardedAd->OnAdLoaded.Add(*this, [this](auto& sender, auto& args) { HandleRewardedAdLoaded(sender, args); });
    rewardedAd->OnAdFailedToLoad.Add(*this,
                                     [this](auto& sender, auto& args) { HandleRewardedAdFailedToLoad(sender, args); });
    rewardedAd->OnAdOpening.Add(*this, [this](auto& sender, auto& args) { HandleRewardedAdOpening(sender, args); });
    rewardedAd->OnAdFailedToShow.Add(*this,
                                     [this](auto& sender, auto& args) { HandleRewardedAdFailedToShow(sender, args); });
    rewardedAd->OnUserEarnedReward.Add(*this,
                                       [this](auto& sender, auto& reward) { HandleUserEarnedReward(sender, reward); });
    rewardedAd->OnAdClosed.Add(*this, [this](auto& sender, auto& args) { HandleRewardedAdClosed(sender, args); });
    rewardedAd->OnPaidEvent.Add(&PaidEventsTracker::HandlePaidEvent);
    rewardedAd->LoadAd(mobile_ads::AdRequest::Default());
}

void RewardedAdsManager::HandleRewardedAdLoaded(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Info("HandleRewardedAdLoaded event received");
}

void RewardedAdsManager::HandleRewardedAdFailedToLoad(mobile_ads::AdObject&,
                                                      const mobile_ads::AdFailedToLoadEventArgs& args) {
    GetLog().Info("HandleRewardedAdFailedToLoad event received with message: " + args.ErrorText());
    // Waiting in a routine lets this handler return at once and spaces out repeated failures,
    // which are retried without limit.
    StartRoutine(WaitAndRequest());
}

void RewardedAdsManager::HandleRewardedAdOpening(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Info("HandleRewardedAdOpening event received");
}

void RewardedAdsManager::HandleRewardedAdFailedToShow(mobile_ads::AdObject&, const mobile_ads::AdErrorEventArgs& args) {
    GetLog().Info("HandleRewardedAdFailedToShow event received with message: " + args.adError.message);
    // No pause here: should the new load fail as well, the failed-load handler adds one.
    CreateAndLoadRewardedAd();
}

void RewardedAdsManager::HandleRewardedAdClosed(mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
    GetLog().Info("HandleRewardedAdClosed event received");
    CreateAndLoadRewardedAd();
}

void RewardedAdsManager::HandleUserEarnedReward(mobile_ads::AdObject&, const mobile_ads::Reward& reward) {
    GetLog().Info("HandleRewardedAdRewarded event received for " + AmountText(reward.amount) + " " + reward.type);
    // The replacement comes first, so a RewardEarned listener that calls CurrentAd() gets the next
    // ad, which may still be loading.
    CreateAndLoadRewardedAd();
    RewardEarned.Invoke();
}

engine::Routine RewardedAdsManager::WaitAndRequest() {
    co_await engine::WaitSeconds{3.2};
    CreateAndLoadRewardedAd();
}

void RewardedAdsManager::ShowRewardedAd(EarnedRewardAction earnedRewardAction, ClosedAction closedAction) {
    // Null only until Start has requested an ad. An ad that exists but is still loading passes
    // this check and goes on to Show, which is why callers ask IsAdLoaded() beforehand.
    if (!rewardedAd) {
        GetLog().Info("Rewarded ad is not ready yet.");
        return;
    }
    // An empty function is skipped, so either handler may be left out. Each call adds again, so
    // two calls on the same ad attach the handlers twice.
    if (earnedRewardAction) rewardedAd->OnUserEarnedReward.Add(std::move(earnedRewardAction));
    if (closedAction) rewardedAd->OnAdClosed.Add(std::move(closedAction));
    rewardedAd->Show();
}
