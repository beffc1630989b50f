#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mobile_ads {

class NativeAd;

enum class AdFormat { Banner, Interstitial, Rewarded, Native };
const char* AdFormatName(AdFormat format);

// Where a banner view is anchored on the screen; the numbers are the SDK's position codes.
enum class AdPosition : int {
    Top = 0,
    Bottom = 1,
    TopLeft = 2,
    TopRight = 3,
    BottomLeft = 4,
    BottomRight = 5,
    Center = 6
};

// A banner's size in canvas units. An anchored adaptive size keeps the width asked for (FullWidth:
// the whole screen) and lets the network pick a height that suits it.
struct AdSize {
    static constexpr int FullWidth = -1;
    int width = 320;
    int height = 50;
    bool adaptive = false;

    static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width);
    // The height an anchored adaptive banner takes for a resolved width.
    static int AdaptiveHeightFor(int width);
};

enum class PrecisionType { Unknown = 0, Estimated = 1, PublisherProvided = 2, Precise = 3 };
const char* PrecisionTypeName(PrecisionType precision);

// The revenue of one impression, in micros (millionths) of the currency unit.
struct AdValue {
    std::int64_t value = 0;
    PrecisionType precision = PrecisionType::Unknown;
    std::string currencyCode;
};

struct EventArgs {};

struct AdValueEventArgs {
    AdValue adValue;
};

struct Reward {
    std::string type;
    double amount = 0;
};

struct LoadAdError {
    int code = 0;
    std::string message;
    std::string domain;
    // "Code: 3, Message: No fill., Domain: house-ads"
    std::string ToString() const;
};

struct AdFailedToLoadEventArgs {
    // Empty when the network reported a failure without an error.
    std::optional<LoadAdError> loadAdError;
    std::string ErrorText() const { return loadAdError ? loadAdError->ToString() : std::string(); }
};

struct AdError {
    int code = 0;
    std::string message;
};

struct AdErrorEventArgs {
    AdError adError;
};

struct NativeAdEventArgs {
    std::shared_ptr<NativeAd> nativeAd;
};

// What an ad is asked for with. The app only ever sends the default request.
struct AdRequest {
    std::vector<std::string> keywords;
    static AdRequest Default() { return {}; }
};

struct InitializationStatus {
    bool networkReady = false;
};

// Well-known load error codes.
namespace ErrorCode {
inline constexpr int InternalError = 0;
inline constexpr int InvalidRequest = 1;
inline constexpr int NetworkError = 2;
inline constexpr int NoFill = 3;
inline constexpr int AlreadyShown = 4;
inline constexpr int NotReady = 5;
}  // namespace ErrorCode

}  // namespace mobile_ads
