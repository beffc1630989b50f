#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/mobile_ads/AdEvent.h"
#include "sdk/mobile_ads/AdObject.h"

namespace mobile_ads {

// A banner ad anchored to an edge of the screen. Once loaded the network shows it by itself,
// unless it has been hidden; a network may load it again later (a refresh), which raises
// OnAdLoaded again.
class BannerView final : public AdObject {
public:
    // A full-width size is resolved against the engine's root rect.
    static std::shared_ptr<BannerView> Create(engine::Engine& engine, std::string adUnitId, AdSize size,
                                              AdPosition position);

    void LoadAd(const AdRequest& request);
    void Hide();
    void Show();

    bool IsHidden() const { return _hidden; }
    bool IsLoaded() const { return _creative.has_value(); }
    // Loaded and not hidden: what a network draws.
    bool IsVisible() const { return IsLoaded() && !_hidden && !IsDestroyed(); }
    AdSize Size() const { return _size; }
    // A banner's size is in the ads' own units, UnitsAcross of them to the screen's width (the
    // overlay's canvas): the height the banner takes on the screen now, in pixels.
    static constexpr float UnitsAcross = 720;
    float GetHeightInPixels() const;
    AdPosition Position() const { return _position; }
    const Creative* CurrentCreative() const { return _creative ? &*_creative : nullptr; }

    AdEvent<EventArgs> OnAdLoaded;
    AdEvent<AdFailedToLoadEventArgs> OnAdFailedToLoad;
    AdEvent<AdValueEventArgs> OnPaidEvent;

private:
    BannerView(engine::Engine& engine, std::string adUnitId, AdSize size, AdPosition position);
    void OnLoaded(const Creative& creative) override;
    void OnFailedToLoad(const AdFailedToLoadEventArgs& args) override;
    void OnPaid(const AdValueEventArgs& args) override;

    AdSize _size;
    AdPosition _position;
    bool _hidden = false;
    std::optional<Creative> _creative;
};

}  // namespace mobile_ads
