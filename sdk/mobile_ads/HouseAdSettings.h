#pragma once

#include <cstdint>
#include <string>

#include "sdk/mobile_ads/AdTypes.h"

namespace engine {
class Settings;
struct Paths;
}  // namespace engine

namespace mobile_ads {

// How the house-ad network behaves; every value is a setting of the app.
struct HouseAdSettings {
    // Holds creatives.json and the icons it names.
    std::string creativesFolder;
    // The share of loads that bring an ad, 0..1.
    double fillRate = 1.0;
    double loadDelaySeconds = 0.5;
    // What each impression earns.
    std::int64_t paidMicros = 1500;
    std::string currencyCode = "USD";
    // How long a rewarded ad must stay on screen before its reward is earned.
    double rewardSeconds = 5.0;
    Reward reward{"coins", 10};
    // A shown banner loads a new creative this often; 0 keeps the first.
    double bannerRefreshSeconds = 60.0;
    // Seeds the fill draw; 0 seeds it from the system.
    std::uint64_t seed = 0;

    // MODSHELF_ADS_FILL ("AdsFill"), MODSHELF_ADS_PAID_MICROS ("AdsPaidMicros"),
    // MODSHELF_ADS_LOAD_DELAY ("AdsLoadDelay"), MODSHELF_ADS_REWARD_SECONDS ("AdsRewardSeconds"),
    // MODSHELF_ADS_BANNER_REFRESH ("AdsBannerRefresh"), MODSHELF_ADS_SEED ("AdsSeed"); the
    // creatives lie in <install>/Resources/ads. Throws std::invalid_argument naming the setting
    // for a value out of range.
    static HouseAdSettings From(const engine::Settings& settings, const engine::Paths& paths);
};

}  // namespace mobile_ads
