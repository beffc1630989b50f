#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/mobile_ads/AdEvent.h"
#include "sdk/mobile_ads/AdObject.h"

namespace mobile_ads {

// An ad that covers the screen until the user closes it: an interstitial or a rewarded ad. It
// is loaded once and shown once; IsLoaded() turns true when its loaded event is delivered and
// false again when it is shown.
class FullScreenAd : public AdObject {
public:
    void LoadAd(const AdRequest& request);
    bool IsLoaded() const { return _loaded && !IsDestroyed(); }
    // A show of an ad that is not loaded (or destroyed) fails: OnAdFailedToShow on a later frame.
    void Show();
    // Between the show and the closed (or failed-to-show) event.
    bool IsShowing() const { return _showing; }
    const Creative* CurrentCreative() const { return _creative ? &*_creative : nullptr; }

    AdEvent<EventArgs> OnAdLoaded;
    AdEvent<AdFailedToLoadEventArgs> OnAdFailedToLoad;
    AdEvent<EventArgs> OnAdOpening;
    AdEvent<AdErrorEventArgs> OnAdFailedToShow;
    AdEvent<EventArgs> OnAdClosed;
    AdEvent<AdValueEventArgs> OnPaidEvent;

protected:
    FullScreenAd(engine::Engine& engine, AdFormat format, std::string adUnitId);

private:
    void OnLoaded(const Creative& creative) override;
    void OnFailedToLoad(const AdFailedToLoadEventArgs& args) override;
    void OnOpening() override;
    void OnFailedToShow(const AdErrorEventArgs& args) override;
    void OnClosed() override;
    void OnPaid(const AdValueEventArgs& args) override;

    bool _loaded = false;
    bool _showing = false;
    std::optional<Creative> _creative;
};

}  // namespace mobile_ads
