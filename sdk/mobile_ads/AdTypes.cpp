/*
 * Holds the parts of the ad value types that are not inline: fixed names for enum values, the
 * sizing rule for adaptive banners and the text form of a load error.
 */
#include "sdk/mobile_ads/AdTypes.h"

#include <algorithm>
#include <cmath>

namespace mobile_ads {

const char* AdFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
        case AdFormat::Native:
            return "native";
    }
    // Reached only by a value outside the listed formats.
    return "unknown";
}

const char* PrecisionTypeName(PrecisionType precision) {
    switch (precision) {
        case PrecisionType::Unknown:
            return "Unknown";
        case PrecisionType::Estimated:
            return "Estimated";
        case PrecisionType::PublisherProvided:
            return "PublisherProvided";
        case PrecisionType::Precise:
            return "Precise";
    }
    return "Unknown";
}

AdSize AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
    AdSize size;
    size.width = width;
    // A full-width size has no height yet: 0 marks it unresolved until BannerView's constructor
    // knows the screen width.
    size.height = width == FullWidth ? 0 : AdaptiveHeightFor(width);
    size.adaptive = true;
    return size;
}

// A width of 600 gives 75; 320 gives 40, raised to 50; 1080 gives 135, cut to 90.
int AdSize::AdaptiveHeightFor(int width) {
    // About a seventh of a phone's width in portrait, within the heights banners are made for.
    return std::clamp(static_cast<int>(std::lround(width * 0.125)), 50, 90);
}

std::string LoadAdError::ToString() const {
    return "Code: " + std::to_string(code) + ", Message: " + message + ", Domain: " + domain;
}

}  // namespace mobile_ads
