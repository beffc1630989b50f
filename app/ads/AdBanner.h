#pragma once

#include <memory>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Weak.h"

namespace mobile_ads {
class AdObject;
class BannerView;
struct AdFailedToLoadEventArgs;
struct EventArgs;
}  // namespace mobile_ads

// The app-wide controller of the banner along the bottom edge of the screen. Its creation step
// initialises the mobile ads SDK and requests the banner; failed loads are retried every 3 s.
class AdBanner : public engine::Behaviour {
public:
    static constexpr int ADPosition = 1;

    // Banner ad unit id; a setting of the scene object.
    std::string ID = "ca-app-pub-3940256099942544/6300978111";
    // Raised each time the banner is considered shown.
    engine::Event OnBannerShow;

    static AdBanner* Instance();
    bool IsBannerShown() const { return _isBannerShown; }
    mobile_ads::BannerView* BannerView() const { return bannerView.get(); }

    // Hides the banner view, loaded or not; raises nothing.
    void Hide();
    // Shows the banner view if one exists, whatever happened while it was hidden; raises
    // OnBannerShow when a loaded banner becomes shown.
    void TryShow();

    void OnCreate() override;

private:
    void RequestBanner();
    engine::Routine WaitAndRequest();
    void HandleAdLoaded(mobile_ads::AdObject& sender, const mobile_ads::EventArgs& args);
    void HandleAdFailedToLoad(mobile_ads::AdObject& sender, const mobile_ads::AdFailedToLoadEventArgs& args);

    static engine::Weak<AdBanner> _instance;
    bool _isBannerShown = false;
    std::shared_ptr<mobile_ads::BannerView> bannerView;
};
