#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}

// Keeps a full-screen rect clear of the banner: while the banner is shown its bottom edge is
// raised by the banner's height on the screen (in the units of the rect's canvas), at every
// screen size, and follows it when the screen or the banner changes. `strip`, when set, is
// given that height (the band drawn where the banner goes), and each of `above` stands
// `aboveMargin` over it.
class ScreenBannerFitter : public engine::Behaviour {
public:
    // The height kept free when the banner's own cannot be had (a banner of no size).
    std::int32_t offsetWhenBannerIsShown = 100;
    engine::Weak<engine::Object> strip;
    std::vector<engine::Weak<engine::Object>> above;
    float aboveMargin = 20;

    // Lays the rect out for the current banner state (the editor's "Rest" command).
    void OnBannerShown();
    // The height kept free now, in the rect's canvas units: 0 while no banner shows.
    float Offset() const { return BannerOffsetFor(GetObject(), offsetWhenBannerIsShown); }
    // The banner's height on the screen now in the units of the canvas `object` lies on, rounded
    // up; 0 while no banner shows, `fallback` for a banner of no size.
    static float BannerOffsetFor(const engine::Object& object, float fallback = 100);

    void Start() override;
    // Follows the screen's size and the canvas' scale, which only other work changes.
    void Update() override;
    bool NeedsFrames() const override { return false; }
    void OnDestroy() override;

private:
    engine::ListenerId _listener = 0;
    float _applied = -1;
};
