#pragma once

#include <cstdint>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

// Keeps a full-screen rect clear of the banner: while the banner is shown its bottom edge is
// raised by a fixed offset, re-applied each time the banner controller announces the banner.
class ScreenBannerFitter : public engine::Behaviour {
public:
    std::int32_t offsetWhenBannerIsShown = 100;

    // Lays the rect out for the current banner state (the editor's "Rest" command).
    void OnBannerShown();

    void Start() override;
    void OnDestroy() override;

private:
    engine::ListenerId _listener = 0;
};
