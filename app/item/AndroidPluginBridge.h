#pragma once

#include <string>
#include <string_view>

#include "engine/platform/PluginBridge.h"

namespace engine {
class Engine;
}

namespace AndroidBridge {

// The app's own plug-in class on the platform, "com.example.open.OpenUrl", and its four static
// methods. One instance per engine, made at the first use; the app has one engine, so it lives
// until the process ends. Main thread only.
class AndroidPluginBridge {
public:
    // The package id of the app that receives handed-over files.
    static constexpr std::string_view DataApp = "com.mojang.minecraftpe";
    static constexpr std::string_view ModClassName = "com.example.open.OpenUrl";

    // The instance, made on the first call. When the class cannot be loaded the error reaches
    // the caller and no instance is kept, so the next call tries again.
    static AndroidPluginBridge& InsBridge(engine::Engine& engine);

    // Loads the class, takes the current activity and hands it to "setActivity".
    explicit AndroidPluginBridge(engine::Engine& engine);

    // "installMode" with (DataApp, pathToMode, the activity).
    void InstallMode(const std::string& pathToMode);
    // "showToast" with (showText).
    void ShowToastShort(const std::string& showText);
    // "getDataPath"'s answer, unchanged.
    std::string GetDataPath();

private:
    engine::PluginClass _modClass;
    engine::PlatformObject _currentActivity;
};

}  // namespace AndroidBridge
