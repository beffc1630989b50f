#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/Paths.h"
#include "engine/platform/PluginBridge.h"
#include "engine/platform/ShareSheet.h"

using namespace engine;
namespace fs = std::filesystem;

class PluginBridgeTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("plugin-test-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Log log;
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    std::vector<std::string> opened;
    // Collects the URLs in place of opening them, so no desktop program starts during the tests.
    DesktopShareSheet::UrlOpener recorder = [this](const std::string& url) { opened.push_back(url); };
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "Down loads");
        log.AddSink(capture);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string MakeFile(const std::string& name) {
        std::string path = (dir / "Down loads" / name).string();
        std::ofstream(path) << "mod";
        return path;
    }
};

TEST_F(PluginBridgeTest, DesktopPluginClassDoesItsFourMethods) {
    DesktopPluginBridge bridge("/data/dir", log, recorder);
    const std::string cls = DesktopPluginBridge::OpenUrlClass;
    EXPECT_NO_THROW(bridge.LoadClass(cls));
    EXPECT_THROW(bridge.LoadClass("com.example.Other"), std::runtime_error);

    bridge.CallStatic(cls, "setActivity", {bridge.CurrentActivity()});
    ASSERT_NE(bridge.Activity(), nullptr);
    EXPECT_EQ(bridge.CallStaticString(cls, "getDataPath", {}), "/data/dir");

    // With no presenter set, a toast goes to the log. Once one is set, it receives the text.
    bridge.CallStatic(cls, "showToast", {std::string("Mod is already loaded")});
    EXPECT_TRUE(capture->Contains("Toast: Mod is already loaded"));
    std::vector<std::string> toasts;
    bridge.SetToastPresenter([&](const std::string& text) { toasts.push_back(text); });
    bridge.CallStatic(cls, "showToast", {std::string("Hello")});
    EXPECT_EQ(toasts, std::vector<std::string>{"Hello"});

    std::string file = MakeFile("m.zip");
    // Installing on the desktop opens the folder that holds the file, not the file itself.
    bridge.CallStatic(cls, "installMode", {std::string("com.example.game"), file, bridge.CurrentActivity()});
    EXPECT_EQ(opened, std::vector<std::string>{DesktopShareSheet::FolderUrlOf(file)});

    // Wrong arguments to a known method give invalid_argument, while an unknown method or a
    // missing file gives runtime_error.
    EXPECT_THROW(bridge.CallStatic(cls, "showToast", {}), std::invalid_argument);
    EXPECT_THROW(bridge.CallStatic(cls, "setActivity", {std::string("not an object")}), std::invalid_argument);
    EXPECT_THROW(bridge.CallStatic(cls, "launch", {}), std::runtime_error);
    EXPECT_THROW(
        bridge.CallStatic(cls, "installMode", {std::string("p"), (dir / "none").string(), bridge.CurrentActivity()}),
        std::runtime_error);
    // Still the one URL from before: the failed install threw without opening anything.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PluginBridgeTest, EngineBridgeIsTheDesktopOneOverTheDataFolderUntilATestSwapsIt) {
    Engine engine(EngineOptions{ClockKind::Manual});
    engine.AddService(std::make_unique<Paths>(Paths{"/data/app", "/install"}));
    PluginClass cls = PluginBridge::FindClass(engine, DesktopPluginBridge::OpenUrlClass);
    EXPECT_EQ(cls.CallStaticString("getDataPath"), "/data/app");
    EXPECT_THROW(PluginBridge::FindClass(engine, "com.example.Missing"), std::runtime_error);

    RecordingPluginBridge& recording = RecordingPluginBridge::Install(engine);
    recording.stringResults = {{"getDataPath", "/sdcard"}};
    // The handle was found before the swap and still reaches the new bridge, so it must not hold
    // on to the bridge it was found through.
    EXPECT_EQ(cls.CallStaticString("getDataPath"), "/sdcard");
    EXPECT_EQ(recording.CallsOf("getDataPath").size(), 1u);
}
