#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/ui/PointerHandlers.h"

namespace mobile_ads {

// What a tap on a house ad does: there is no store to open on this machine, so it is logged.
class HouseAdTapTarget : public engine::Behaviour, public engine::ui::PointerHandler {
public:
    std::string creativeId;

    void OnPointerClick(const engine::ui::PointerEvent& event) override;
    void Tap();
};

}  // namespace mobile_ads
