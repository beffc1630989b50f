#pragma once

#include <memory>
#include <string>

#include "engine/core/Weak.h"
#include "sdk/mobile_ads/AdEvent.h"
#include "sdk/mobile_ads/AdObject.h"

namespace engine {
class Object;
}

namespace mobile_ads {

// One loaded native ad: the parts of its creative for the app to lay out, and the object of
// the scene registered as its icon view.
class NativeAd final : public AdObject {
public:
    static std::shared_ptr<NativeAd> Create(engine::Engine& engine, std::string adUnitId, Creative creative);

    engine::gfx::TextureRef GetIconTexture() const { return _creative.icon; }
    const std::string& GetHeadlineText() const { return _creative.headline; }
    const std::string& GetBodyText() const { return _creative.body; }
    const std::string& GetCallToActionText() const { return _creative.callToAction; }
    const Creative& GetCreative() const { return _creative; }

    // `iconView` draws the ad's icon and stands for the ad from now on. False for a destroyed ad
    // or when no network serves it.
    bool RegisterIconImageGameObject(engine::Object& iconView);
    engine::Object* IconView() const { return _iconView.Get(); }

    AdEvent<AdValueEventArgs> OnPaidEvent;

private:
    NativeAd(engine::Engine& engine, std::string adUnitId, Creative creative);
    void OnPaid(const AdValueEventArgs& args) override;

    Creative _creative;
    engine::Weak<engine::Object> _iconView;
};

}  // namespace mobile_ads
