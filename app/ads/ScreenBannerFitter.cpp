/*
 * Raises the bottom edge of the object's rect while the ad banner is visible: Start lays out once
 * and subscribes, each later banner event lays out again, and OnDestroy unsubscribes.
 */
#include "app/ads/ScreenBannerFitter.h"

#include "app/ads/AdBanner.h"
#include "engine/core/Object.h"

void ScreenBannerFitter::Start() {
    OnBannerShown();
    if (AdBanner* banner = AdBanner::Instance())
        _listener = banner->OnBannerShow.AddListener(*this, [this] { OnBannerShown(); });
}

void ScreenBannerFitter::OnDestroy() {
    // Zero is the value still held when Start found no banner to subscribe to.
    if (AdBanner* banner = AdBanner::Instance(); banner && _listener != 0)
        banner->OnBannerShow.RemoveListener(_listener);
    _listener = 0;
}

void ScreenBannerFitter::OnBannerShown() {
    AdBanner* banner = AdBanner::Instance();
    bool shown = banner && banner->BannerView() && banner->IsBannerShown();
    engine::RectTransform& rect = GetObject().Rect();
    rect.anchorMin = {0, 0};
    rect.SetOffsetMax({0, 0});
    rect.SetOffsetMin({0, shown ? static_cast<float>(offsetWhenBannerIsShown) : 0.0f});
}
