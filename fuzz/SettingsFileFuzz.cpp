// The config file: any bytes either give settings or a std::runtime_error; settings that pass
// the app's validation then give every number setting as a number.

#include "app/AppSettings.h"
#include "engine/platform/Settings.h"
#include "fuzz/Finding.h"
#include "fuzz/TempFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFile file("config.json");
    file.Write(data, size);
    engine::Settings settings;
    try {
        settings = engine::Settings::FromFile(file.Path().string());
    } catch (const std::runtime_error&) {
        return 0;
    }
    try {
        settings.Validate(AppSettings());
    } catch (const std::invalid_argument&) {
        return 0;
    }
    for (const engine::KnownSetting& setting : AppSettings()) {
        if (setting.kind != engine::SettingKind::Number) continue;
        try {
            settings.GetNumber(setting.key, {}, 0);
        } catch (const std::exception& error) {
            fuzz::Finding("a number setting that passed validation cannot be read", error.what());
        }
    }
    return 0;
}
