/*
 * The engine owns the language service; the first Of() that finds none installs one, so later
 * calls read the stored name instead of asking the platform again.
 */
#include "app/ui/SystemLanguage.h"

#include <memory>

#include "engine/core/Engine.h"
#include "engine/platform/Language.h"

SystemLanguage& SystemLanguage::Install(engine::Engine& engine, std::string name) {
    return engine.AddService(std::make_unique<SystemLanguage>(std::move(name)));
}

const std::string& SystemLanguage::Of(engine::Engine& engine) {
    if (auto* language = engine.FindService<SystemLanguage>()) return language->Name();
    return Install(engine, engine::DeviceLanguage()).Name();
}
