/*
 * Checks which keys count as a back action and what one press closes: a showing ad first, then the
 * topmost open screen, and with nothing open the app itself. The fixture builds two sibling
 * screens under a canvas and connects the ad layer as an overlay that is asked about each back
 * press. Each simulated key press is pushed as input and handled by stepping one frame, so a test
 * can check the outcome right after it.
 */
#include "app/ui/BackAction.h"

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/InputEvent.h"
#include "engine/ui/Canvas.h"
#include "sdk/mobile_ads/InterstitialAd.h"
#include "sdk/mobile_ads/MobileAds.h"
#include "sdk/mobile_ads/ScriptedAdNetwork.h"
#include "tests/support/TestRuntime.h"

using engine::gfx::InputEvent;
using engine::gfx::InputEventKind;
using engine::gfx::Key;

namespace {

// Two screens over a home screen, under one canvas, as the main scene stacks its pages: the
// one added later draws above the other.
class BackActionTest : public ::testing::Test {
protected:
    // Members are initialised in this order, and each one below needs those above: the engine
    // comes from the runtime, and the ad network and the objects come from the engine.
    modshelf::test::TestRuntime t;
    engine::Engine& engine = t.Engine();
    mobile_ads::ScriptedAdNetwork& ads =
        mobile_ads::MobileAds::SetNetwork(engine, std::make_unique<mobile_ads::ScriptedAdNetwork>(engine));
    engine::Object& ui = engine.CreateObject("AllUI");
    engine::Object& guides = ui.CreateChild("Guides");
    engine::Object& settings = ui.CreateChild("Settings");
    BackAction* back = nullptr;

    void SetUp() override {
        ui.AddComponent<engine::ui::Canvas>();
        back = &engine.CreateObject("Main").AddComponent<BackAction>();
        // The overlay's return value tells whether the ad layer used up the press; if it did, the
        // screens must stay as they are.
        back->SetOverlay([this] { return mobile_ads::MobileAds::BackPressed(engine); });
        // Added in the other order than they draw: drawing order decides, not this one.
        back->AddScreen(settings);
        back->AddScreen(guides);
        guides.SetActive(false);
        settings.SetActive(false);
        engine.StepFrames(1);
    }
    // The event only takes effect in the frame that follows, so the step belongs to the press.
    void Press(Key key, unsigned modifiers = engine::gfx::NoModifier) {
        InputEvent event;
        event.kind = InputEventKind::Key;
        event.key = key;
        event.modifiers = modifiers;
        t.runtime->PushInput(event);
        engine.StepFrames(1);
    }
};

}  // namespace

TEST_F(BackActionTest, EachBackKeyClosesTheTopmostOpenScreenThenEndsTheApp) {
    struct Case {
        Key key;
        unsigned modifiers;
    };
    // Both screens are reopened for each key, so each round starts alike: the first press closes
    // settings, drawn on top, and the second closes guides. Left counts only together with Alt.
    for (Case c : {Case{Key::Back, 0}, Case{Key::Escape, 0}, Case{Key::Left, engine::gfx::AltModifier}}) {
        guides.SetActive(true);
        settings.SetActive(true);
        Press(c.key, c.modifiers);
        EXPECT_FALSE(settings.ActiveSelf()) << static_cast<int>(c.key);
        EXPECT_TRUE(guides.ActiveSelf()) << static_cast<int>(c.key);
        Press(c.key, c.modifiers);
        EXPECT_FALSE(guides.ActiveSelf()) << static_cast<int>(c.key);
        EXPECT_FALSE(engine.QuitRequested());
    }
    // Keys that are no back action leave everything be.
    guides.SetActive(true);
    // Guides is open during these presses, so a key wrongly taken for a back action would close
    // it.
    for (Case c : {Case{Key::Left, 0}, Case{Key::Escape, engine::gfx::ControlModifier}, Case{Key::Backspace, 0}})
        Press(c.key, c.modifiers);
    EXPECT_TRUE(guides.ActiveSelf());
    Press(Key::Escape);
    EXPECT_FALSE(guides.ActiveSelf());
    EXPECT_FALSE(engine.QuitRequested());

    // With both screens closed and no ad showing, the press is left with nothing to close and asks
    // the engine to quit with code 0.
    Press(Key::Back);
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_EQ(engine.ExitCode(), 0);
}

TEST_F(BackActionTest, AFullScreenAdTakesBackFirstAndClosesOnlyWhereItAllowsIt) {
    ads.SetAutoAnswer(mobile_ads::ScriptedAdNetwork::Answer::Fill);
    auto ad = mobile_ads::InterstitialAd::Create(engine, "unit");
    ad->LoadAd(mobile_ads::AdRequest::Default());
    // The scripted answer to the load request arrives while a frame runs, so the ad is not checked
    // before this step.
    engine.StepFrames(1);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    guides.SetActive(true);

    // An ad that refuses to close still uses up the press. If it were passed on, guides would
    // close behind the ad.
    ads.SetBackCloses(false);
    Press(Key::Back);
    EXPECT_TRUE(ad->IsShowing()) << "the ad keeps Back while it does not allow closing";
    EXPECT_TRUE(guides.ActiveSelf());

    ads.SetBackCloses(true);
    Press(Key::Back);
    engine.StepFrames(1);
    EXPECT_FALSE(ad->IsShowing());
    EXPECT_TRUE(guides.ActiveSelf()) << "one press closes one thing";
    // Now that the ad is gone, the same key reaches guides, and closing it does not also quit the
    // app.
    Press(Key::Back);
    EXPECT_FALSE(guides.ActiveSelf());
    EXPECT_FALSE(engine.QuitRequested());
}
