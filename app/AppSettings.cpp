/*
 * Builds the table of settings the app accepts, one row each. Three small lambdas make the text,
 * address and number rows, so that a row states just its key, environment variable, meaning and
 * whatever departs from its kind's defaults; the one choice row is put together by hand. The table
 * is made on the first call, and later calls hand back the same one.
 */
#include "app/AppSettings.h"

const std::vector<engine::KnownSetting>& AppSettings() {
    using engine::SettingKind;
    // The lambda is called on the spot to initialise a function-local static: it runs once, even
    // when several threads make the first call together, and the vector is const from then on.
    static const std::vector<engine::KnownSetting> settings = [] {
        // An empty text is taken as given (no credentials, say) unless it can mean nothing.
        auto text = [](const char* key, const char* env, const char* meaning, bool emptyAllowed = true) {
            engine::KnownSetting setting{key, env, SettingKind::Text, meaning};
            setting.emptyAllowed = emptyAllowed;
            return setting;
        };
        // The opposite default to text: an empty address is refused unless the row passes true.
        // ApiBase and ContentBase keep the default, while StaticHost and AttributionUrl may be
        // empty because that has a meaning there (no static host, records kept in the outbox).
        auto url = [](const char* key, const char* env, const char* meaning, bool emptyAllowed = false) {
            engine::KnownSetting setting{key, env, SettingKind::Url, meaning};
            setting.emptyAllowed = emptyAllowed;
            return setting;
        };
        // Each row must give both bounds, in the unit its meaning names. Rows that ask for whole
        // numbers stay at or below 9e15, under 2^53 (about 9.007e15), so a double holds each whole
        // number in their range exactly; a higher bound would lose that.
        auto number = [](const char* key, const char* env, const char* meaning, double min, double max,
                         bool whole = false) {
            engine::KnownSetting setting{key, env, SettingKind::Number, meaning};
            setting.min = min;
            setting.max = max;
            setting.wholeNumber = whole;
            return setting;
        };
        // Made before the list because its choices are set after construction: the list copies it
        // as it stands, so a choice added further down would not reach the table.
        engine::KnownSetting network{"AdsNetwork", "MODSHELF_ADS_NETWORK", SettingKind::Choice,
                                     "the ad network: \"house\" (the house ads shipped with the app, the default) or "
                                     "\"none\" (no ads)"};
        network.choices = {"house", "none"};
        return std::vector<engine::KnownSetting>{
            text("AppKey", "MODSHELF_APP_KEY", "the storage service's app key (never logged)"),
            text("AppSecret", "MODSHELF_APP_SECRET", "the storage service's app secret (never logged)"),
            text("RefreshToken", "MODSHELF_REFRESH_TOKEN", "the storage account's refresh token (never logged)"),
            url("ApiBase", "MODSHELF_API_BASE", "the storage service's API host (default https://api.dropboxapi.com)"),
            url("ContentBase", "MODSHELF_CONTENT_BASE",
                "the storage service's content host (default https://content.dropboxapi.com)"),
            text("CataloguePath", "MODSHELF_CATALOGUE_PATH",
                 "the catalogue's path in the storage account (a leading \"/\" may stand or not)", false),
            url("StaticHost", "MODSHELF_STATIC_HOST",
                "the base address of a tree of modshelf-publish; when set, the catalogue, pictures and mods come "
                "from there, signed and checked, and the storage credentials are needed only to fall back to",
                true),
            text("StaticHostKey", "MODSHELF_STATIC_HOST_KEY", "the publisher's public key (minisign's base64 line)"),
            text("StaticHostNextKey", "MODSHELF_STATIC_HOST_NEXT_KEY",
                 "a second public key the head may be signed with, for a key rotation"),
            text("StaticHostMirrors", "MODSHELF_STATIC_HOST_MIRRORS",
                 "other base addresses of the same tree, separated by blanks"),
            network,
            number("AdsFill", "MODSHELF_ADS_FILL", "house ads: the share of ad requests that are filled, 0 to 1", 0, 1),
            number("AdsPaidMicros", "MODSHELF_ADS_PAID_MICROS",
                   "house ads: the revenue of one impression, in millionths of the currency", 0, 1e15, true),
            number("AdsLoadDelay", "MODSHELF_ADS_LOAD_DELAY", "house ads: seconds an ad takes to load", 0, 3600),
            number("AdsRewardSeconds", "MODSHELF_ADS_REWARD_SECONDS",
                   "house ads: seconds a rewarded ad plays before its reward", 0, 3600),
            number("AdsBannerRefresh", "MODSHELF_ADS_BANNER_REFRESH",
                   "house ads: seconds between banner refreshes (0: never)", 0, 86400),
            number("AdsSeed", "MODSHELF_ADS_SEED", "house ads: the seed of their random fill and choice", 0, 9e15,
                   true),
            url("AttributionUrl", "MODSHELF_ATTRIBUTION_URL",
                "the collector that ad revenue records are posted to (empty: kept in the outbox)", true),
            text("BannerAdUnitId", "", "the banner's ad unit id"),
            text("InterstitialAdUnitId", "", "the interstitial's ad unit id"),
            text("RewardedAdUnitId", "", "the rewarded ad's ad unit id"),
            text("NativeAdUnitId", "", "the native ads' ad unit id"),
        };
    }();
    // The reference stays good until the program's statics are destroyed, so callers may keep it.
    return settings;
}
