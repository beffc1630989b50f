#include "app/ads/NativeAdsPanel.h"

#include "engine/core/Object.h"
#include "sdk/mobile_ads/NativeAd.h"

void NativeAdsPanel::Build(std::shared_ptr<mobile_ads::NativeAd> nativeAd) {
    _nativeAd = std::move(nativeAd);
    if (!_nativeAd) return;
    // The icon view goes in once engine/ui offers raw images and hit boxes.
    _nativeAd->RegisterIconImageGameObject(GetObject());
}
