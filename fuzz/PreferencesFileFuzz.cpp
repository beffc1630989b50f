// The preferences file: any bytes are read or reported as corrupt and moved aside, never thrown;
// and what was read, written back with one change, reads back without being called corrupt.

#include "engine/core/Log.h"
#include "engine/platform/Preferences.h"
#include "fuzz/Finding.h"
#include "fuzz/TempFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFile file("preferences.json");
    file.Write(data, size);
    engine::Log log;
    auto capture = std::make_shared<engine::LogCapture>();
    log.AddSink(capture);
    const std::string path = file.Path().string();
    try {
        engine::Preferences first(path, log);
        const bool corrupt = capture->Count(engine::LogLevel::Error) > 0;
        fuzz::Require(corrupt == !std::filesystem::exists(path), "a corrupt file was not moved aside, or a good one was");
        first.SetString("fuzz.marker", "kept");
        capture->Clear();
        engine::Preferences second(path, log);
        fuzz::Require(capture->Count(engine::LogLevel::Error) == 0, "the file the app wrote reads back as corrupt");
        fuzz::Require(second.GetString("fuzz.marker") == "kept", "the value written did not read back");
    } catch (const std::exception& error) {
        fuzz::Finding("the preferences threw", error.what());
    }
    return 0;
}
