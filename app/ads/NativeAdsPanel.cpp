/*
 * Puts a native ad's icon on its card, makes the icon's object hittable and registers that object
 * with the ad.
 */
#include "app/ads/NativeAdsPanel.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/BoxCollider.h"
#include "engine/ui/RawImage.h"
#include "sdk/mobile_ads/NativeAd.h"

void NativeAdsPanel::Build(std::shared_ptr<mobile_ads::NativeAd> nativeAd) {
    _nativeAd = std::move(nativeAd);
    // A null ad drops the one held before but leaves the picture as it was.
    if (!_nativeAd) return;
    engine::ui::RawImage* image = adsRawImage.Get();
    if (!image) {
        // The ad is already stored, so NativeAd() returns it even without an image.
        GetLog().Warning("NativeAdsPanel has no adsRawImage; the ad's icon is not shown", &GetObject());
        return;
    }
    engine::Object& iconView = image->GetObject();
    // The hit box takes the image's own rect, so it always matches the image's size.
    if (!iconView.GetComponent<engine::ui::BoxCollider>()) iconView.AddComponent<engine::ui::BoxCollider>();
    image->SetTexture(_nativeAd->GetIconTexture());
    _nativeAd->RegisterIconImageGameObject(iconView);
}
