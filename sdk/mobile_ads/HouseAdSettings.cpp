/*
 * Builds the house-ad network's settings by passing each number through one range check, with the
 * struct's own defaults as fallbacks, so a caller gets a complete set within bounds or an
 * exception.
 */
#include "sdk/mobile_ads/HouseAdSettings.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/platform/Paths.h"
#include "engine/platform/Settings.h"

namespace mobile_ads {

namespace {

// Stream formatting keeps the bounds short in the message: 3600 stays 3600, where std::to_string
// would give 3600.000000.
std::string Plain(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

double Number(const engine::Settings& settings, const char* key, const char* env, double fallback, double min,
              double max) {
    double value = settings.GetNumber(key, env, fallback);
    // NaN compares false with both bounds, so it needs the finite test to be caught. A fill of 1.5
    // exceeds max 1 and throws.
    if (!std::isfinite(value) || value < min || value > max)
        throw std::invalid_argument(std::string(env) + " must be a number from " + Plain(min) + " to " + Plain(max));
    return value;
}

}  // namespace

HouseAdSettings HouseAdSettings::From(const engine::Settings& settings, const engine::Paths& paths) {
    HouseAdSettings s;
    s.creativesFolder = paths.installDir + "/Resources/ads";
    s.fillRate = Number(settings, "AdsFill", "MODSHELF_ADS_FILL", s.fillRate, 0, 1);
    s.paidMicros = static_cast<std::int64_t>(
        Number(settings, "AdsPaidMicros", "MODSHELF_ADS_PAID_MICROS", static_cast<double>(s.paidMicros), 0, 1e15));
    s.loadDelaySeconds = Number(settings, "AdsLoadDelay", "MODSHELF_ADS_LOAD_DELAY", s.loadDelaySeconds, 0, 3600);
    s.rewardSeconds = Number(settings, "AdsRewardSeconds", "MODSHELF_ADS_REWARD_SECONDS", s.rewardSeconds, 0, 3600);
    s.bannerRefreshSeconds =
        Number(settings, "AdsBannerRefresh", "MODSHELF_ADS_BANNER_REFRESH", s.bannerRefreshSeconds, 0, 86400);
    // The upper bound lies below 2^53, so a whole seed in range passes through double exactly.
    s.seed = static_cast<std::uint64_t>(Number(settings, "AdsSeed", "MODSHELF_ADS_SEED", 0, 0, 9e15));
    return s;
}

}  // namespace mobile_ads
