/*
 * Adds the same ad controller twice in one engine and checks that the newcomer removes itself. A
 * table row supplies the way to add a controller, the way to read its Instance() and the exact
 * warning, so one test body covers banner, interstitial, rewarded and native. The first copy gets
 * a frame to set itself up before the second is added, and another frame lets the second find it
 * and go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "engine/core/Object.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/ads/TestOptions.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::NoGraphics;
using modshelf::test::ScriptedAds;
using modshelf::test::TestRuntime;

namespace {

// A second scene brings its own copy of each controller; the copy must step aside.
struct Case {
    const char* name;
    // Compared whole, not as a substring; the name in it is that of the object holding the second
    // copy.
    std::string warning;
    std::function<engine::Component&(ScriptedAds&, const std::string&)> add;
    std::function<engine::Component*()> instance;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DuplicateControllerTest : public ::testing::TestWithParam<Case> {};

TEST_P(DuplicateControllerTest, TheSecondRemovesItselfWithAWarningAndTheFirstStays) {
    TestRuntime t{NoGraphics()};
    ScriptedAds ads(t.Engine());
    const Case& c = GetParam();
    engine::Component& first = c.add(ads, "First");
    ads.Frames(1);
    engine::Component& second = c.add(ads, "Second");
    // Taken while the component is alive: after the next frame `second` no longer refers to a live
    // component, and this handle is what may still be asked.
    engine::Weak<engine::Component> secondRef(&second);
    engine::Object& secondObject = second.GetObject();
    ads.Frames(1);
    EXPECT_EQ(c.instance(), &first);
    EXPECT_FALSE(secondRef);
    EXPECT_TRUE(secondObject.IsAlive()) << "only the component goes";
    EXPECT_TRUE(first.GetObject().SurvivesSceneChanges());
    auto entries = t.capture->Entries();
    auto found = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.text == c.warning; });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->level, engine::LogLevel::Warning);
    EXPECT_EQ(found->context, "Second");
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, DuplicateControllerTest,
    ::testing::Values(
        Case{"Banner", "KVX2: InstanceKVX2 of Second already been created",
             [](ScriptedAds& a, const std::string& n) -> engine::Component& { return a.AddBanner(n); },
             [] { return static_cast<engine::Component*>(AdBanner::Instance()); }},
        Case{"Interstitial", "Instance of Second already been created",
             [](ScriptedAds& a, const std::string& n) -> engine::Component& { return a.AddInterstitial(nullptr, n); },
             [] { return static_cast<engine::Component*>(AdInterstitial::Instance()); }},
        Case{"Rewarded", "Instance of Second already been created",
             [](ScriptedAds& a, const std::string& n) -> engine::Component& { return a.AddRewardedManager(n); },
             [] { return static_cast<engine::Component*>(RewardedAdsManager::Instance()); }},
        Case{"Native", "Instance of Second already been created",
             [](ScriptedAds& a, const std::string& n) -> engine::Component& { return a.AddNativeManager(n); },
             [] { return static_cast<engine::Component*>(NativeAdManager::Instance()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
