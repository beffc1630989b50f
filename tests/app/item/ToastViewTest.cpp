/*
 * Sends alerts through the native bridge to the detail screens built under a canvas, and checks
 * the toast's visibility, label and position while the test itself moves game time forward.
 */
#include <gtest/gtest.h>

#include "app/item/NativeBridgeProxy.h"
#include "app/item/ToastView.h"
#include "app/scenes/DetailScreens.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

// On the desktop the plug-in class's "showToast" reaches the toast of the main UI.
TEST(ToastViewTest, PluginToastShowsNearTheBottomForTwoSecondsAndANewOneRestartsTheTime) {
    TestRuntime t;
    engine::Engine& engine = t.Engine();
    engine::Object& ui = engine.CreateObject("AllUI");
    ui.AddComponent<engine::ui::Canvas>();
    DetailScreens screens = BuildDetailScreens(ui);
    ToastView& toast = *screens.toast;
    engine.StepFrames(1);
    EXPECT_FALSE(toast.IsShowing());

    NativeBridgeProxy::ShowAlert(engine, "Mod is already loaded", "Mod is located at path /x");
    EXPECT_TRUE(toast.IsShowing());
    EXPECT_EQ(toast.label->GetText(), "Mod is already loaded");
    engine.RunFor(1.5);
    NativeBridgeProxy::ShowAlert(engine, "Second", "");
    // The second alert came at 1.5 s. At 3.0 s it is 1.5 s old and still up, though the first
    // would have ended at 2.0 s; 0.6 s more makes it 2.1 s old, past its two seconds.
    engine.RunFor(1.5);
    EXPECT_TRUE(toast.IsShowing());
    EXPECT_EQ(toast.label->GetText(), "Second");
    engine.RunFor(0.6);
    EXPECT_FALSE(toast.IsShowing());
    EXPECT_FALSE(t.capture->Contains("Toast:"));
    EXPECT_LT(toast.panel->Rect().WorldBounds().y, 400.0f);
}
