/*
 * Checks which calls reach the Android plug-in class, with a recording bridge standing in for the
 * real one. NativeBridgeProxy and AndroidPluginBridge run against an engine on a manual clock, and
 * the tests then compare the recorded calls and class loads. The fixture installs the recorder
 * before a test makes its first call.
 */
#include <gtest/gtest.h>

#include "app/item/AndroidPluginBridge.h"
#include "app/item/NativeBridgeProxy.h"
#include "engine/core/Engine.h"
#include "engine/platform/PluginBridge.h"

using AndroidBridge::AndroidPluginBridge;
using engine::PluginArg;
using engine::RecordingPluginBridge;

class AndroidPluginBridgeTest : public ::testing::Test {
protected:
    engine::Engine engine{engine::EngineOptions{engine::ClockKind::Manual}};
    RecordingPluginBridge& plugin = RecordingPluginBridge::Install(engine);
    const std::string cls{AndroidPluginBridge::ModClassName};
};

TEST_F(AndroidPluginBridgeTest, CallsThePluginClassWithTheArgumentsInOrder) {
    NativeBridgeProxy::ShowAlert(engine, "Mod is already loaded", "Mod is located at path /d/m.zip");
    NativeBridgeProxy::Share(engine, "/d/Downloads/m.zip");
    plugin.stringResults = {{"getDataPath", "/storage/emulated/0"}};
    EXPECT_EQ(AndroidPluginBridge::InsBridge(engine).GetDataPath(), "/storage/emulated/0");

    engine::PlatformObject activity = plugin.activity;
    using Call = RecordingPluginBridge::Call;
    // One ordered list is compared, so setActivity has to come before the first use, and the
    // alert's second text must not reach showToast.
    EXPECT_EQ(
        plugin.calls,
        (std::vector<Call>{
            {cls, "setActivity", {activity}},
            {cls, "showToast", {std::string("Mod is already loaded")}},
            {cls, "installMode", {std::string("com.mojang.minecraftpe"), std::string("/d/Downloads/m.zip"), activity}},
            {cls, "getDataPath", {}},
        }));
    // All three uses share a single class load, because the bridge is kept once it has been made.
    EXPECT_EQ(plugin.loads, std::vector<std::string>{cls});
}

TEST_F(AndroidPluginBridgeTest, MissingClassFailsEachUseUntilItLoads) {
    plugin.missingClasses = {cls};
    EXPECT_THROW(NativeBridgeProxy::ShowAlert(engine, "a", "b"), std::runtime_error);
    EXPECT_THROW(AndroidPluginBridge::InsBridge(engine), std::runtime_error);
    EXPECT_TRUE(plugin.calls.empty());

    plugin.missingClasses.clear();
    AndroidPluginBridge& bridge = AndroidPluginBridge::InsBridge(engine);
    EXPECT_EQ(&AndroidPluginBridge::InsBridge(engine), &bridge);
    // Two failed uses and the first good one make 3 loads; the repeated InsBridge returns the kept
    // bridge without a fourth.
    EXPECT_EQ(plugin.loads.size(), 3u);
    EXPECT_EQ(plugin.CallsOf("setActivity").size(), 1u);
}
