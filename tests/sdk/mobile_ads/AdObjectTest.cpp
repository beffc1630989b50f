/*
 * Checks how ad objects behave over ScriptedAdNetwork, whose answers a test gives by hand with
 * calls such as Fill, Pay and Close. Such an answer is queued and reaches the handlers at the next
 * frame, so the tests act, step one frame and then compare the recorded events. Releasing an ad
 * treats its two halves differently: a show in progress is still reported, a load is dropped. The
 * engine runs on a manual clock, so the test decides when a frame happens.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "sdk/mobile_ads/AdLoader.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/InterstitialAd.h"
#include "sdk/mobile_ads/MobileAds.h"
#include "sdk/mobile_ads/NativeAd.h"
#include "sdk/mobile_ads/RewardedAd.h"
#include "sdk/mobile_ads/ScriptedAdNetwork.h"

using namespace mobile_ads;

namespace {

class AdObjectTest : public ::testing::Test {
protected:
    engine::Engine engine{engine::EngineOptions{.clock = engine::ClockKind::Manual}};
    // The initialiser needs the engine, so this has to be declared after it.
    ScriptedAdNetwork& network = MobileAds::SetNetwork(engine, std::make_unique<ScriptedAdNetwork>(engine));
    std::vector<std::string> events;

    void Frame() { engine.StepFrames(1); }
    template <class Args>
    void Record(AdEvent<Args>& event, std::string name) {
        // The name is captured by value because the handler runs long after Record has returned.
        event.Add([this, name](AdObject&, const Args&) { events.push_back(name); });
    }
};

TEST_F(AdObjectTest, NetworkAnswersReachHandlersAtTheNextFrameNotInsideTheCall) {
    auto ad = InterstitialAd::Create(engine, "unit");
    Record(ad->OnAdLoaded, "loaded");
    ad->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Interstitial);
    EXPECT_TRUE(events.empty());
    // The loaded state changes together with the event, not at Fill, so code that asks the ad and
    // code that listens to it agree.
    EXPECT_FALSE(ad->IsLoaded());
    Frame();
    EXPECT_EQ(events, std::vector<std::string>{"loaded"});
    EXPECT_TRUE(ad->IsLoaded());
}

TEST_F(AdObjectTest, ReportsMadeByAHandlerWaitForTheFrameAfter) {
    // Loads are now answered without a call to Fill. The first frame delivers "loaded", whose
    // handler calls Show; the opening this causes is queued while reports are being delivered, so
    // it waits for the second frame. A handler that triggers further reports therefore cannot keep
    // one frame going.
    network.SetAutoAnswer(ScriptedAdNetwork::Answer::Fill);
    auto ad = InterstitialAd::Create(engine, "unit");
    ad->OnAdLoaded.Add([&](AdObject&, const EventArgs&) {
        events.push_back("loaded");
        ad->Show();
    });
    Record(ad->OnAdOpening, "opening");
    ad->LoadAd(AdRequest::Default());
    Frame();
    EXPECT_EQ(events, std::vector<std::string>{"loaded"});
    Frame();
    EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opening"}));
}

TEST_F(AdObjectTest, AFullScreenAdShowsOnceAndAShowWithoutALoadFails) {
    auto ad = RewardedAd::Create(engine, "unit");
    std::string failure;
    ad->OnAdFailedToShow.Add([&](AdObject&, const AdErrorEventArgs& args) { failure = args.adError.message; });
    ad->Show();
    Frame();
    EXPECT_EQ(failure, "The ad is not ready.");
    // The ad itself turned the show down: the network was never asked for it.
    EXPECT_EQ(network.ShowCount(AdFormat::Rewarded), 0u);

    ad->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Rewarded);
    Frame();
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    // No frame has passed: Show uses up the load at once, so a second Show could not present the
    // same ad again.
    EXPECT_FALSE(ad->IsLoaded());
    EXPECT_TRUE(ad->IsShowing());
    EXPECT_EQ(network.ShowCount(AdFormat::Rewarded), 1u);
}

// The rewarded controller releases the ad on screen when the reward comes; the person closes it
// later, and whoever attached to that ad still has to hear of it.
TEST_F(AdObjectTest, ADestroyedAdStillReportsItsShowButNoLongerItsLoad) {
    auto shown = RewardedAd::Create(engine, "unit");
    shown->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Rewarded);
    Frame();
    shown->Show();
    Record(shown->OnUserEarnedReward, "reward");
    Record(shown->OnAdClosed, "closed");
    Record(shown->OnPaidEvent, "paid");
    network.EarnReward();
    Frame();
    shown->Destroy();
    // From here the test holds a weak pointer only. The network has to keep the ad alive while it
    // is on screen, or the payment and the closing below would have no ad to report to.
    std::weak_ptr<RewardedAd> watch = shown;
    shown.reset();
    network.Pay(*network.Showing(), AdValue{1000, PrecisionType::Estimated, "USD"});
    network.Close();
    Frame();
    // The payment and the closing came after the release, yet both arrive, in the order the
    // network made them.
    EXPECT_EQ(events, (std::vector<std::string>{"reward", "paid", "closed"}));
    EXPECT_TRUE(watch.expired()) << "the network lets go of the ad once it is closed";

    auto abandoned = InterstitialAd::Create(engine, "unit");
    Record(abandoned->OnAdLoaded, "late load");
    Record(abandoned->OnAdFailedToLoad, "late failure");
    abandoned->LoadAd(AdRequest::Default());
    // Two loads cover both stages: Fill answers one, whose report is queued, and the other is
    // still waiting at the network. Destroy has to stop both.
    abandoned->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Interstitial);  // answered before the release, delivered after it
    abandoned->Destroy();
    EXPECT_EQ(network.PendingCount(AdFormat::Interstitial), 0u) << "the release drops the pending load";
    Frame();
    // Still the three events of the first ad, so neither the late load nor a late failure was
    // heard.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(abandoned->IsLoaded());
}

// Adds nothing to Behaviour; the test just needs a component to tie a handler to.
struct Listener : engine::Behaviour {};

TEST_F(AdObjectTest, AHandlerTiedToADestroyedComponentIsSkipped) {
    auto& listener = engine.CreateObject("Listener").AddComponent<Listener>();
    auto ad = InterstitialAd::Create(engine, "unit");
    ad->OnAdLoaded.Add(listener, [&](AdObject&, const EventArgs&) { events.push_back("tied"); });
    Record(ad->OnAdLoaded, "free");
    ad->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Interstitial);
    // The answer is already queued when the object goes, so the tie has to be checked at delivery.
    // The untied handler on the same event still runs.
    engine.Destroy(listener.GetObject());
    Frame();
    EXPECT_EQ(events, std::vector<std::string>{"free"});
}

TEST_F(AdObjectTest, ALoaderLivesUntilItsAdArrivesAndTheAdCarriesTheCreative) {
    std::shared_ptr<NativeAd> received;
    std::weak_ptr<AdLoader> watch;
    {
        auto loader = AdLoader::CreateForNativeAds(engine, "native-unit");
        watch = loader;
        loader->OnNativeAdLoaded.Add([&](AdObject&, const NativeAdEventArgs& args) { received = args.nativeAd; });
        loader->LoadAd(AdRequest::Default());
    }
    // The only shared pointer the test held ended with the scope, so the unanswered load is what
    // keeps the loader alive. Once the ad has been delivered the loader goes, as the last check on
    // watch shows.
    EXPECT_FALSE(watch.expired());
    network.Fill(AdFormat::Native);
    Frame();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->AdUnitId(), "native-unit");
    EXPECT_EQ(received->GetHeadlineText(), "Scripted ad 1");
    EXPECT_TRUE(watch.expired());

    auto& icon = engine.CreateObject("Icon");
    EXPECT_TRUE(received->RegisterIconImageGameObject(icon));
    EXPECT_EQ(network.IconViewOf(*received), &icon);
    EXPECT_EQ(received->IconView(), &icon);
}

TEST_F(AdObjectTest, WithoutANetworkEveryLoadFailsWithAnError) {
    // A network belongs to one engine: the one set in the fixture does not serve this second
    // engine.
    engine::Engine bare{engine::EngineOptions{.clock = engine::ClockKind::Manual}};
    auto banner = BannerView::Create(bare, "unit", AdSize{320, 50}, AdPosition::Bottom);
    std::string error = "none";
    banner->OnAdFailedToLoad.Add([&](AdObject&, const AdFailedToLoadEventArgs& args) { error = args.ErrorText(); });
    banner->LoadAd(AdRequest::Default());
    // Even a failure known at once waits for the frame, so callers see the same order with and
    // without a network.
    EXPECT_EQ(error, "none");
    bare.StepFrames(1);
    EXPECT_EQ(error, "Code: 0, Message: No ad network is set up., Domain: modshelf");

    bool initialised = false;
    // The flag turns true only if the callback ran and also reported that no network is ready.
    MobileAds::Initialize(bare, [&](const InitializationStatus& status) { initialised = !status.networkReady; });
    bare.StepFrames(1);
    EXPECT_TRUE(initialised);
}

TEST_F(AdObjectTest, AFullWidthAdaptiveBannerTakesTheScreenWidth) {
    engine.SetRootRect({0, 0, 720, 1280});
    auto size = AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth);
    auto banner = BannerView::Create(engine, "unit", size, AdPosition::Bottom);
    // FullWidth is a marker, not a width. It is resolved against the 720 wide root rectangle,
    // which has to be set before the banner is created.
    EXPECT_EQ(banner->Size().width, 720);
    EXPECT_EQ(banner->Size().height, 90);
    // Pins the number behind Bottom, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(banner->Position()), 1);

    banner->LoadAd(AdRequest::Default());
    network.Fill(AdFormat::Banner);
    Frame();
    EXPECT_TRUE(banner->IsVisible());
    banner->Hide();
    banner->Hide();
    EXPECT_FALSE(banner->IsVisible());
    // The second Hide found the banner already hidden and did not reach the network.
    EXPECT_EQ(network.HideCalls(), 1u);
    banner->Show();
    EXPECT_TRUE(banner->IsVisible());
}

}  // namespace
