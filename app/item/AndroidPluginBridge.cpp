#include "app/item/AndroidPluginBridge.h"

#include <memory>

#include "engine/core/Engine.h"

namespace AndroidBridge {

AndroidPluginBridge& AndroidPluginBridge::InsBridge(engine::Engine& engine) {
    // The engine's services stand for the class-wide slot: it lives as long as the engine, and
    // tests that make engine after engine each get their own.
    if (auto* bridge = engine.FindService<AndroidPluginBridge>()) return *bridge;
    auto bridge = std::make_unique<AndroidPluginBridge>(engine);
    return engine.AddService(std::move(bridge));
}

AndroidPluginBridge::AndroidPluginBridge(engine::Engine& engine)
    : _modClass(engine::PluginBridge::FindClass(engine, std::string(ModClassName))),
      _currentActivity(engine::PluginBridge::Of(engine).CurrentActivity()) {
    _modClass.CallStatic("setActivity", {_currentActivity});
}

void AndroidPluginBridge::InstallMode(const std::string& pathToMode) {
    _modClass.CallStatic("installMode", {std::string(DataApp), pathToMode, _currentActivity});
}

void AndroidPluginBridge::ShowToastShort(const std::string& showText) { _modClass.CallStatic("showToast", {showText}); }

std::string AndroidPluginBridge::GetDataPath() { return _modClass.CallStaticString("getDataPath"); }

}  // namespace AndroidBridge
