/*
 * Carries requests from an ad object to the network and answers back to its handlers. A Report
 * call does not run a handler itself: it wraps the answer in a closure and posts it to the
 * engine's dispatcher, which later calls the matching On... method. Destroying an ad drops load
 * answers still queued, while show, reward and paid events are delivered regardless.
 */
#include "sdk/mobile_ads/AdObject.h"

#include "engine/core/Engine.h"
#include "sdk/mobile_ads/AdNetwork.h"
#include "sdk/mobile_ads/Dispatcher.h"
#include "sdk/mobile_ads/MobileAds.h"

namespace mobile_ads {

AdObject::AdObject(engine::Engine& engine, AdFormat format, std::string adUnitId)
    : _engine(engine), _format(format), _adUnitId(std::move(adUnitId)) {
    Dispatcher::Of(engine);
}

AdObject::~AdObject() = default;

AdNetwork* AdObject::Network() const { return MobileAds::Network(_engine); }

void AdObject::Destroy() {
    if (_destroyed) return;
    // Set before Release, so a Destroy called again from within it returns at once.
    _destroyed = true;
    if (AdNetwork* network = Network()) network->Release(*this);
}

void AdObject::StartLoad(const AdRequest& request) {
    if (_destroyed) return;
    // shared_from_this needs a shared_ptr to own the ad already, so a load cannot start in a
    // constructor. With no network the failure is posted like any other answer.
    if (AdNetwork* network = Network())
        network->Load(shared_from_this(), request);
    else
        ReportFailedToLoad(LoadAdError{ErrorCode::InternalError, "No ad network is set up.", "modshelf"});
}

void AdObject::Post(std::function<void(AdObject&)> deliver, bool dropWhenDestroyed) {
    // The posted call keeps the ad alive until its handlers have run, so the sender they get
    // is always a live object, even if its owner has let go of it meanwhile.
    auto self = shared_from_this();
    Dispatcher::Of(_engine).Post([self, deliver = std::move(deliver), dropWhenDestroyed] {
        // Tested at delivery rather than when posting, so a Destroy between the two still counts.
        if (dropWhenDestroyed && self->_destroyed) return;
        deliver(*self);
    });
}

void AdObject::ReportLoaded(Creative creative) {
    Post([creative = std::move(creative)](AdObject& ad) { ad.OnLoaded(creative); }, true);
}

void AdObject::ReportFailedToLoad(std::optional<LoadAdError> error) {
    Post([args = AdFailedToLoadEventArgs{std::move(error)}](AdObject& ad) { ad.OnFailedToLoad(args); }, true);
}

void AdObject::ReportOpening() {
    Post([](AdObject& ad) { ad.OnOpening(); }, false);
}

void AdObject::ReportFailedToShow(AdError error) {
    Post([args = AdErrorEventArgs{std::move(error)}](AdObject& ad) { ad.OnFailedToShow(args); }, false);
}

void AdObject::ReportClosed() {
    Post([](AdObject& ad) { ad.OnClosed(); }, false);
}

void AdObject::ReportReward(Reward reward) {
    Post([reward = std::move(reward)](AdObject& ad) { ad.OnReward(reward); }, false);
}

void AdObject::ReportPaid(AdValue value) {
    Post([args = AdValueEventArgs{std::move(value)}](AdObject& ad) { ad.OnPaid(args); }, false);
}

}  // namespace mobile_ads
