#pragma once

#include <memory>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/Forward.h"

namespace mobile_ads {
class NativeAd;
}

// The behaviour of the native ad card: Build shows one native ad's icon in the card's raw image
// and registers that image's object with the ad. The card keeps the ad for as long as it lives.
class NativeAdsPanel : public engine::Behaviour {
public:
    // Where the ad's icon is shown; a setting of the template.
    engine::Weak<engine::ui::RawImage> adsRawImage;

    // Called once per card, right after the card is made, with an ad from GetNextAd.
    void Build(std::shared_ptr<mobile_ads::NativeAd> nativeAd);
    mobile_ads::NativeAd* NativeAd() const { return _nativeAd.get(); }

private:
    std::shared_ptr<mobile_ads::NativeAd> _nativeAd;
};
