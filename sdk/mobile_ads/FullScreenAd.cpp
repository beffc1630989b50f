/*
 * Takes a full-screen ad through load, show and close. A delivered load sets _loaded, Show swaps
 * it for _showing, and the closed or failed-to-show report clears _showing. The flags change
 * before the event is raised, so handlers see the new state.
 */
#include "sdk/mobile_ads/FullScreenAd.h"

#include "sdk/mobile_ads/AdNetwork.h"

namespace mobile_ads {

FullScreenAd::FullScreenAd(engine::Engine& engine, AdFormat format, std::string adUnitId)
    : AdObject(engine, format, std::move(adUnitId)) {}

void FullScreenAd::LoadAd(const AdRequest& request) { StartLoad(request); }

void FullScreenAd::Show() {
    AdNetwork* network = Network();
    if (!IsLoaded() || !network) {
        ReportFailedToShow(
            AdError{ErrorCode::NotReady, IsDestroyed() ? "The ad has been destroyed." : "The ad is not ready."});
        return;
    }
    // Cleared before the network is called, so a second Show fails as not ready until another load
    // is delivered.
    _loaded = false;
    _showing = true;
    // The network gets a shared reference, so it can keep the ad alive while it is on screen.
    network->Show(std::static_pointer_cast<FullScreenAd>(shared_from_this()));
}

void FullScreenAd::OnLoaded(const Creative& creative) {
    _creative = creative;
    _loaded = true;
    OnAdLoaded.Invoke(*this, {});
}

void FullScreenAd::OnFailedToLoad(const AdFailedToLoadEventArgs& args) {
    _loaded = false;
    OnAdFailedToLoad.Invoke(*this, args);
}

void FullScreenAd::OnOpening() { OnAdOpening.Invoke(*this, {}); }

void FullScreenAd::OnFailedToShow(const AdErrorEventArgs& args) {
    _showing = false;
    OnAdFailedToShow.Invoke(*this, args);
}

void FullScreenAd::OnClosed() {
    _showing = false;
    OnAdClosed.Invoke(*this, {});
}

void FullScreenAd::OnPaid(const AdValueEventArgs& args) { OnPaidEvent.Invoke(*this, args); }

}  // namespace mobile_ads
