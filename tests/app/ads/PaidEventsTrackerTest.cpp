/*
 * Feeds paid events straight to the tracker's handler and checks both results of each: one revenue
 * record in the attribution outbox and two log lines. The handler is attached to a bare
 * interstitial ad, without any controller, so nothing else listens in the test. The cases share
 * one runtime, so records pile up from case to case while the log is cleared before each.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ads/PaidEventsTracker.h"
#include "sdk/mobile_ads/InterstitialAd.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using mobile_ads::AdValue;
using mobile_ads::PrecisionType;
using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

// Revenue is micros / 1,000,000 in double precision: a single-precision quotient would report
// 1,234,567 micros as 1.2345670461654663 and 16,777,217 as 16.777216.
TEST(PaidEventsTrackerTest, EachPaidEventTracksOneRecordAndLogsTheMicrosUnchanged) {
    // The last value is 2^53 + 1, which a double cannot hold exactly. Its log line matches only if
    // the micros are written from the integer, not from a converted value.
    struct Case {
        AdValue value;
        double revenue;
        const char* line;
    } cases[] = {
        {{1234567, PrecisionType::Estimated, "USD"},
         1.234567,
         "HandleAdPaidEvent received impression-level ad revenue (in micros):1234567, precision: Estimated, "
         "currency:USD"},
        {{16777217, PrecisionType::Precise, "EUR"},
         16.777217,
         "HandleAdPaidEvent received impression-level ad revenue (in micros):16777217, precision: Precise, "
         "currency:EUR"},
        {{0, PrecisionType::Unknown, "USD"},
         0,
         "HandleAdPaidEvent received impression-level ad revenue (in micros):0, precision: Unknown, currency:USD"},
        {{9007199254740993, PrecisionType::PublisherProvided, "JPY"},
         9007199254.740993,
         "HandleAdPaidEvent received impression-level ad revenue (in micros):9007199254740993, precision: "
         "PublisherProvided, currency:JPY"},
    };
    TestRuntime t{NoGraphics()};
    ScriptedAds ads(t.Engine());
    auto ad = mobile_ads::InterstitialAd::Create(t.Engine(), "unit");
    ad->OnPaidEvent.Add(&PaidEventsTracker::HandlePaidEvent);
    size_t n = 0;
    for (const Case& c : cases) {
        t.capture->Clear();
        ads.network.Pay(*ad, c.value);
        // The event raised by Pay reaches the handler in this frame; before it there is neither a
        // record nor a line.
        ads.Frames(1);
        auto records = ads.Revenues();
        // Exactly one more record than after the previous case, so neither a lost nor a doubled
        // event passes.
        ASSERT_EQ(records.size(), ++n);
        const auto& record = records.back();
        EXPECT_EQ(record.source, "admob_sdk");
        EXPECT_DOUBLE_EQ(record.revenue, c.revenue) << c.line;
        EXPECT_EQ(record.currency, c.value.currencyCode);
        auto lines = t.capture->Texts(engine::LogLevel::Info);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "HandleAdPaidEvent1");
        EXPECT_EQ(lines[1], c.line);
    }
}

}  // namespace
