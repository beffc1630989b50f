#pragma once

#include <memory>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/Forward.h"
#include "sdk/mobile_ads/Creative.h"

namespace mobile_ads {

class FullScreenAd;
class HouseAdNetwork;

// The house-ad network's panels, on a canvas above the app's (object "HouseAds", kept across
// scenes): the banner strip along the bottom edge, shown while the network's current banner is
// loaded and not hidden, and the full-screen panel of an interstitial or rewarded ad with its
// creative and a "Close" button. A rewarded panel counts down to its reward.
class HouseAdOverlay : public engine::Behaviour {
public:
    static constexpr int SortingOrder = 1000;

    static HouseAdOverlay& Create(engine::Engine& engine, HouseAdNetwork& network);

    void ShowFullScreen(std::shared_ptr<FullScreenAd> ad, const Creative& creative, double rewardSeconds);
    bool IsFullScreenShown() const;
    // What the "Close" button does.
    void CloseFullScreen();
    // Lets go of the network when it goes before the panels do.
    void Detach() { _network = nullptr; }

    engine::Object& BannerStrip() const { return *_banner; }
    engine::Object& FullScreenPanel() const { return *_panel; }

    void Update() override;
    // Frames come while a rewarded ad counts down; the banner follows what the network's events
    // (delivered in frames) change.
    bool NeedsFrames() const override { return _rewardPending && _showing; }

private:
    void Build();
    void ShowBannerCreative(const Creative& creative, int height);
    void UpdateCountdown();

    HouseAdNetwork* _network = nullptr;
    engine::Object* _banner = nullptr;
    engine::Object* _panel = nullptr;
    engine::Weak<engine::ui::RawImage> _bannerIcon;
    engine::Weak<engine::ui::Text> _bannerHeadline;
    engine::Weak<engine::ui::RawImage> _panelIcon;
    engine::Weak<engine::ui::Text> _panelHeadline;
    engine::Weak<engine::ui::Text> _panelBody;
    engine::Weak<engine::ui::Text> _panelCallToAction;
    engine::Weak<engine::ui::Text> _countdown;
    std::string _bannerCreativeId;
    std::shared_ptr<FullScreenAd> _showing;
    std::string _showingCreativeId;
    bool _rewardPending = false;
    double _rewardDue = 0;
};

}  // namespace mobile_ads
