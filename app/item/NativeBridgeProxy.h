#pragma once

#include <string>

namespace engine {
class Engine;
}

// Static facade over the app's plug-in class (AndroidBridge::AndroidPluginBridge).
class NativeBridgeProxy {
public:
    NativeBridgeProxy() = delete;

    // Hands the file at `path` to the receiving app through the plug-in's "installMode".
    static void Share(engine::Engine& engine, const std::string& path);
    // Shows `title` as a short toast; `message` is not shown anywhere.
    static void ShowAlert(engine::Engine& engine, const std::string& title, const std::string& message);
};
