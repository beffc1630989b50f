/*
 * Both calls go through the plug-in instance that InsBridge gives for the engine, so this class
 * holds no state of its own.
 */
#include "app/item/NativeBridgeProxy.h"

#include "app/item/AndroidPluginBridge.h"

void NativeBridgeProxy::Share(engine::Engine& engine, const std::string& path) {
    AndroidBridge::AndroidPluginBridge::InsBridge(engine).InstallMode(path);
}

void NativeBridgeProxy::ShowAlert(engine::Engine& engine, const std::string& title, const std::string& message) {
    AndroidBridge::AndroidPluginBridge::InsBridge(engine).ShowToastShort(title);
}
