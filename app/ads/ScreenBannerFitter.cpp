/*
 * Lays out a rect above the banner. Start and the banner's event apply the layout at once, and
 * Update applies it again when the computed offset differs from the last one applied.
 */
#include "app/ads/ScreenBannerFitter.h"

#include <cmath>

#include "app/ads/AdBanner.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "sdk/mobile_ads/BannerView.h"

void ScreenBannerFitter::Start() {
    OnBannerShown();
    if (AdBanner* banner = AdBanner::Instance())
        _listener = banner->OnBannerShow.AddListener(*this, [this] { OnBannerShown(); });
}

void ScreenBannerFitter::OnDestroy() {
    // The banner may be gone by now, and 0 means that no listener was added.
    if (AdBanner* banner = AdBanner::Instance(); banner && _listener != 0)
        banner->OnBannerShow.RemoveListener(_listener);
    _listener = 0;
}

float ScreenBannerFitter::BannerOffsetFor(const engine::Object& object, float fallback) {
    AdBanner* banner = AdBanner::Instance();
    if (!banner || !banner->BannerView() || !banner->IsBannerShown()) return 0;
    const float pixels = banner->BannerView()->GetHeightInPixels();
    if (pixels <= 0) return fallback;
    const engine::ui::Canvas* canvas = nullptr;
    // The nearest canvas counts, beginning with the object itself.
    for (const engine::Object* o = &object; o && !canvas; o = o->Parent())
        canvas = o->GetComponent<engine::ui::Canvas>();
    // Taking off 0.01 keeps float noise from adding a unit: 150 pixels at scale 1.5 give 100, and
    // 151 give 101.
    const float scale = canvas && canvas->ScaleFactor() > 0 ? canvas->ScaleFactor() : 1.0f;
    // Whole units, rounded up: no row of the banner's pixels lies over the rect.
    return std::ceil(pixels / scale - 0.01f);
}

void ScreenBannerFitter::Update() {
    // AdBanner::Hide raises no event, so the return to 0 is noticed here.
    if (Offset() != _applied) OnBannerShown();
}

void ScreenBannerFitter::OnBannerShown() {
    const float offset = Offset();
    _applied = offset;
    engine::RectTransform& rect = GetObject().Rect();
    rect.anchorMin = {0, 0};
    rect.SetOffsetMax({0, 0});
    rect.SetOffsetMin({0, offset});
    if (engine::Object* band = strip.Get()) band->Rect().sizeDelta.y = offset;
    for (auto& weak : above)
        if (engine::Object* object = weak.Get()) object->Rect().anchoredPosition.y = offset + aboveMargin;
}
