/*
 * Serves ads from a local list of creatives. Load posts an answer through the Dispatcher after the
 * set delay; Answer then fills or refuses the request and, for a banner, reports the impression
 * and schedules the next refresh. Full-screen ads go through Show to the overlay, which calls back
 * at the reward time and on close. _showing admits one full-screen ad at a time, _banner is the
 * view on the strip, and _refreshCycle voids old refresh timers. Posted calls hold a weak
 * reference to _alive, so they do nothing once the network is gone.
 */
#include "sdk/mobile_ads/HouseAdNetwork.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/platform/Paths.h"
#include "sdk/mobile_ads/AdObject.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/Dispatcher.h"
#include "sdk/mobile_ads/FullScreenAd.h"
#include "sdk/mobile_ads/HouseAdOverlay.h"
#include "sdk/mobile_ads/HouseAdTapTarget.h"
#include "sdk/mobile_ads/NativeAd.h"

namespace fs = std::filesystem;

namespace mobile_ads {

namespace {
constexpr const char* kDomain = "house-ads";
}

// _settings is declared before _random, so the seed can already be read here. A non-zero seed
// gives the same fills and refusals for the same run of requests; 0 takes a fresh seed from
// random_device.
HouseAdNetwork::HouseAdNetwork(engine::Engine& engine, HouseAdSettings settings)
    : _engine(engine),
      _settings(std::move(settings)),
      _random(_settings.seed ? _settings.seed : std::random_device{}()) {
    LoadCreatives();
}

HouseAdNetwork::~HouseAdNetwork() {
    // Null when no overlay was made or it is already gone. Otherwise it is detached before it is
    // destroyed, since it holds a pointer to this network.
    if (HouseAdOverlay* overlay = _overlay.Get()) {
        overlay->Detach();
        _engine.Destroy(overlay->GetObject());
    }
}

HouseAdOverlay* HouseAdNetwork::Overlay() const { return _overlay.Get(); }

void HouseAdNetwork::LoadCreatives() {
    fs::path folder = _settings.creativesFolder;
    fs::path list = folder / "creatives.json";
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        _engine.GetLog().Warning("house ads: no creatives at " + list.string() + "; every ad request goes unfilled");
        return;
    }
    // With exceptions off, malformed text yields a discarded value, which is not an array and so
    // ends at the warning below.
    auto creatives = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (!creatives.is_array()) {
        _engine.GetLog().Warning("house ads: " + list.string() + " is not a JSON array of creatives");
        return;
    }
    auto* textures = _engine.FindService<engine::gfx::TextureStore>();
    for (const auto& item : creatives) {
        // An entry without a string id is skipped; the overlay compares ids to notice that the
        // creative has changed.
        if (!item.is_object() || !item.value("id", nlohmann::json()).is_string()) continue;
        Creative creative;
        creative.id = item["id"].get<std::string>();
        creative.headline = item.value("headline", "");
        creative.body = item.value("body", "");
        creative.callToAction = item.value("call_to_action", "");
        std::string icon = item.value("icon", "");
        // The icon names a file of this folder only.
        if (!icon.empty() && textures && fs::path(icon).filename() == fs::path(icon)) {
            // An icon that fails to load costs the creative its icon only; the entry is still
            // added with its texts.
            try {
                std::string bytes = engine::ReadWholeFile((folder / icon).string());
                creative.icon =
                    textures->CreateFromEncoded({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            } catch (const std::exception& e) {
                _engine.GetLog().Warning("house ads: icon of " + creative.id + " not loaded: " + e.what());
            }
        }
        _creatives.push_back(std::move(creative));
    }
}

void HouseAdNetwork::Initialize(std::function<void(const InitializationStatus&)> done) {
    done(InitializationStatus{!_creatives.empty()});
}

void HouseAdNetwork::Load(std::shared_ptr<AdObject> ad, const AdRequest&) {
    // The banner loaded last takes over the strip, even before its answer comes.
    if (ad->Format() == AdFormat::Banner) _banner = std::static_pointer_cast<BannerView>(ad);
    std::weak_ptr<bool> alive = _alive;
    // The call holds the ad itself, so the ad lives until it is answered even if the app lets go
    // of it.
    Dispatcher::Of(_engine).Post(
        [this, alive, ad] {
            if (!alive.expired()) Answer(ad);
        },
        _settings.loadDelaySeconds);
}

void HouseAdNetwork::Answer(const std::shared_ptr<AdObject>& ad) {
    if (ad->IsDestroyed()) return;
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    // The draw lies in [0, 1), so a rate of 1 fills every request, 0 fills none, and 0.25 fills
    // those that draw below 0.25.
    if (_creatives.empty() || draw(_random) >= _settings.fillRate) {
        ad->ReportFailedToLoad(LoadAdError{ErrorCode::NoFill, "No fill.", kDomain});
        return;
    }
    // Goes round the list: with three creatives the picks are 0, 1, 2, 0. A refused request does
    // not advance it.
    Creative creative = _creatives[_nextCreative++ % _creatives.size()];
    ad->ReportLoaded(creative);
    if (ad->Format() == AdFormat::Banner) {
        auto banner = std::static_pointer_cast<BannerView>(ad);
        // A banner on screen is an impression as soon as it loads; one loaded while hidden
        // makes its impression when it is shown.
        _bannerImpressionOwed = banner->IsHidden();
        if (!_bannerImpressionOwed) {
            ad->ReportPaid(Impression());
            ScheduleRefresh(banner);
        }
        // Needed for a hidden banner too: the overlay checks visibility by itself at each frame.
        EnsureOverlay();
    }
}

void HouseAdNetwork::ScheduleRefresh(const std::shared_ptr<BannerView>& banner) {
    // Taking a new number voids a timer still waiting: if one was posted with cycle 4 and this
    // makes 5, it finds 4 != 5 and stops.
    const unsigned cycle = ++_refreshCycle;
    if (_settings.bannerRefreshSeconds <= 0) return;
    // Weak, so a waiting timer does not keep a released banner alive.
    std::weak_ptr<BannerView> watch = banner;
    std::weak_ptr<bool> alive = _alive;
    Dispatcher::Of(_engine).Post(
        [this, alive, watch, cycle] {
            auto view = watch.lock();
            if (alive.expired() || cycle != _refreshCycle) return;
            // A hidden banner is neither refreshed nor billed; showing it again starts a new cycle.
            if (view && !view->IsDestroyed() && !view->IsHidden() && _banner.lock() == view) Answer(view);
        },
        _settings.bannerRefreshSeconds);
}

AdValue HouseAdNetwork::Impression() const {
    return AdValue{_settings.paidMicros, PrecisionType::Estimated, _settings.currencyCode};
}

HouseAdOverlay& HouseAdNetwork::EnsureOverlay() {
    if (HouseAdOverlay* overlay = _overlay.Get()) return *overlay;
    HouseAdOverlay& overlay = HouseAdOverlay::Create(_engine, *this);
    _overlay = &overlay;
    return overlay;
}

void HouseAdNetwork::Show(std::shared_ptr<FullScreenAd> ad) {
    if (_showing) {
        ad->ReportFailedToShow(AdError{ErrorCode::AlreadyShown, "Another ad is on screen."});
        return;
    }
    const Creative* creative = ad->CurrentCreative();
    if (!creative) {
        ad->ReportFailedToShow(AdError{ErrorCode::NotReady, "The ad is not ready."});
        return;
    }
    // Held until the close, so a Show of another ad in the meantime is refused above.
    _showing = ad;
    EnsureOverlay().ShowFullScreen(ad, *creative, _settings.rewardSeconds);
    ad->ReportOpening();
    ad->ReportPaid(Impression());
}

void HouseAdNetwork::OnFullScreenClosed(const std::shared_ptr<FullScreenAd>& ad) {
    // The slot is freed before the close is reported, so a handler of the closed event can show
    // another ad.
    if (_showing == ad) _showing.reset();
    ad->ReportClosed();
}

void HouseAdNetwork::OnRewardTimeReached(const std::shared_ptr<FullScreenAd>& ad) {
    ad->ReportReward(_settings.reward);
}

void HouseAdNetwork::SetBannerHidden(BannerView& banner, bool hidden) {
    // The banner strip follows the current view's state at every frame; the refresh cycle
    // runs only while it is shown.
    auto view = _banner.lock();
    // A view that is not the current banner must not touch the current one's timer or impression.
    if (view.get() != &banner) return;
    if (hidden) {
        // Voids the waiting refresh without posting a new one.
        ++_refreshCycle;
        return;
    }
    if (!banner.IsLoaded()) return;
    if (_bannerImpressionOwed) {
        // Cleared so that hiding and showing the same creative again does not report a second
        // impression.
        _bannerImpressionOwed = false;
        banner.ReportPaid(Impression());
    }
    ScheduleRefresh(view);
}

void HouseAdNetwork::RegisterIconView(NativeAd& ad, engine::Object& iconView) {
    auto* tap = iconView.GetComponent<HouseAdTapTarget>();
    // A view that already has a tap target keeps it, and the target takes the id of the newest ad.
    if (!tap) tap = &iconView.AddComponent<HouseAdTapTarget>();
    tap->creativeId = ad.GetCreative().id;
    // A native ad makes its impression when the app puts it on screen.
    ad.ReportPaid(Impression());
}

// Only the banner slot is cleared. A full-screen ad on screen stays in _showing, so its reward and
// close still come through.
void HouseAdNetwork::Release(AdObject& ad) {
    // Pending answers check IsDestroyed; a banner that goes leaves the strip at the next frame.
    if (_banner.lock().get() == &ad) _banner.reset();
}

bool HouseAdNetwork::OnBackPressed() {
    HouseAdOverlay* overlay = Overlay();
    // With no panel up the back action is not used here, and the caller learns so from the false.
    if (!overlay || !overlay->IsFullScreenShown()) return false;
    overlay->CloseFullScreen();
    return true;
}

}  // namespace mobile_ads
