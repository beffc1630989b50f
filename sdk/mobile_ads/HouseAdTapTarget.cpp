/*
 * Turns a pointer click on a house ad into one info line with the creative's id.
 */
#include "sdk/mobile_ads/HouseAdTapTarget.h"

#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace mobile_ads {

void HouseAdTapTarget::OnPointerClick(const engine::ui::PointerEvent&) { Tap(); }

void HouseAdTapTarget::Tap() { GetLog().Info("house ad tapped: " + creativeId, &GetObject()); }

}  // namespace mobile_ads
