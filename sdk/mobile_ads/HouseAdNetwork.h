#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Weak.h"
#include "sdk/mobile_ads/AdNetwork.h"
#include "sdk/mobile_ads/Creative.h"
#include "sdk/mobile_ads/HouseAdSettings.h"

namespace engine {
class Engine;
}

namespace mobile_ads {

class HouseAdOverlay;

// The app's own ads: creatives (icon, headline, body) shipped in the installation folder,
// served with the fill rate, load delay and paid value of its settings. Banners show along the
// screen's edge; interstitials and rewarded ads show as full-screen panels a person closes,
// and a rewarded ad earns its reward once it has been on screen for the reward time. Without
// creatives every load fails with "No fill.". Main thread only.
class HouseAdNetwork final : public AdNetwork {
public:
    HouseAdNetwork(engine::Engine& engine, HouseAdSettings settings);
    ~HouseAdNetwork() override;

    const HouseAdSettings& Settings() const { return _settings; }
    const std::vector<Creative>& Creatives() const { return _creatives; }
    // The banner view that the banner strip shows while it is loaded and not hidden.
    std::shared_ptr<BannerView> CurrentBanner() const { return _banner.lock(); }
    // The panels, made on first use; null before.
    HouseAdOverlay* Overlay() const;

    void Initialize(std::function<void(const InitializationStatus&)> done) override;
    void Load(std::shared_ptr<AdObject> ad, const AdRequest& request) override;
    void Show(std::shared_ptr<FullScreenAd> ad) override;
    void SetBannerHidden(BannerView& banner, bool hidden) override;
    void RegisterIconView(NativeAd& ad, engine::Object& iconView) override;
    void Release(AdObject& ad) override;
    // A full-screen house ad is closed by the back action as by its "Close" button.
    bool OnBackPressed() override;

    // Called by the overlay when a person closes the full-screen ad, and when its reward
    // time has passed.
    void OnFullScreenClosed(const std::shared_ptr<FullScreenAd>& ad);
    void OnRewardTimeReached(const std::shared_ptr<FullScreenAd>& ad);

private:
    void LoadCreatives();
    void Answer(const std::shared_ptr<AdObject>& ad);
    void ScheduleRefresh(const std::shared_ptr<BannerView>& banner);
    AdValue Impression() const;
    HouseAdOverlay& EnsureOverlay();

    engine::Engine& _engine;
    HouseAdSettings _settings;
    std::vector<Creative> _creatives;
    std::size_t _nextCreative = 0;
    std::mt19937_64 _random;
    std::weak_ptr<BannerView> _banner;
    // Each scheduled refresh carries the cycle it belongs to; hiding or reloading the banner
    // starts a new cycle, so a stale timer does nothing.
    unsigned _refreshCycle = 0;
    // The banner's current creative has not been on screen yet (it loaded while hidden).
    bool _bannerImpressionOwed = false;
    std::shared_ptr<FullScreenAd> _showing;
    engine::Weak<HouseAdOverlay> _overlay;
    // Answers still posted when the network goes find it gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace mobile_ads
