/*
 * Settles a banner's size when it is created, passes loads and hide or show requests on to the
 * network, and turns the network's reports into the view's own events.
 */
#include "sdk/mobile_ads/BannerView.h"

#include <cmath>

#include "engine/core/Engine.h"
#include "sdk/mobile_ads/AdNetwork.h"

namespace mobile_ads {

std::shared_ptr<BannerView> BannerView::Create(engine::Engine& engine, std::string adUnitId, AdSize size,
                                               AdPosition position) {
    return std::shared_ptr<BannerView>(new BannerView(engine, std::move(adUnitId), size, position));
}

BannerView::BannerView(engine::Engine& engine, std::string adUnitId, AdSize size, AdPosition position)
    : AdObject(engine, AdFormat::Banner, std::move(adUnitId)), _size(size), _position(position) {
    // The width is resolved before the height because the adaptive height is computed from it; a
    // height already above zero is kept.
    if (_size.width == AdSize::FullWidth) _size.width = static_cast<int>(std::lround(engine.RootRect().width));
    if (_size.adaptive && _size.height <= 0) _size.height = AdSize::AdaptiveHeightFor(_size.width);
}

float BannerView::GetHeightInPixels() const {
    // A height of 50 on a root 1440 pixels wide gives 50 * 1440 / 720 = 100 pixels.
    return static_cast<float>(_size.height) * GetEngine().RootRect().width / UnitsAcross;
}

void BannerView::LoadAd(const AdRequest& request) { StartLoad(request); }

void BannerView::Hide() {
    if (_hidden || IsDestroyed()) return;
    _hidden = true;
    if (AdNetwork* network = Network()) network->SetBannerHidden(*this, true);
}

void BannerView::Show() {
    if (!_hidden || IsDestroyed()) return;
    _hidden = false;
    if (AdNetwork* network = Network()) network->SetBannerHidden(*this, false);
}

void BannerView::OnLoaded(const Creative& creative) {
    // Stored before the event is raised, so a handler already finds IsLoaded() true and the new
    // creative in place.
    _creative = creative;
    OnAdLoaded.Invoke(*this, {});
}

void BannerView::OnFailedToLoad(const AdFailedToLoadEventArgs& args) { OnAdFailedToLoad.Invoke(*this, args); }

void BannerView::OnPaid(const AdValueEventArgs& args) { OnPaidEvent.Invoke(*this, args); }

}  // namespace mobile_ads
