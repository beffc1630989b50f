#include "engine/runtime/Runtime.h"

#include <chrono>
#include <thread>

#include "engine/net/HttpClient.h"
#include "engine/platform/Language.h"

namespace engine {

Runtime::Runtime(RuntimeOptions options) : _options(std::move(options)) {
    EngineOptions engineOptions;
    engineOptions.clock = _options.manualClock ? ClockKind::Manual : ClockKind::Real;
    _engine = std::make_unique<Engine>(engineOptions);
    Log& log = _engine->GetLog();
    if (!_options.manualClock) log.AddSink(std::make_shared<StderrSink>());

    Paths paths = Paths::Resolve(_options.dataDir, _options.installDir);
    auto fileSink = std::make_shared<FileSink>(paths.dataDir + "/modshelf.log");
    if (fileSink->IsOpen()) log.AddSink(fileSink);
    _engine->AddService(std::make_unique<Paths>(paths));

    _engine->AddService(std::make_unique<Settings>(_options.configFile.empty() ? Settings()
                                                                                : Settings::FromFile(_options.configFile)));
    _engine->AddService(std::make_unique<Preferences>(paths.dataDir + "/preferences.json", log));
    _language = DeviceLanguage(_options.language);

    net::HttpClient& http = _engine->AddService(std::make_unique<net::HttpClient>());
    _engine->AddFrameHook(FrameStage::Input, [&http] { http.Poll(); });
}

Runtime::~Runtime() = default;

net::HttpClient& Runtime::GetHttp() { return _engine->GetService<net::HttpClient>(); }

int Runtime::Run() {
    using clock = std::chrono::steady_clock;
    const auto framePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = clock::now();
    long frame = 0;
    while (!_engine->QuitRequested() && (_options.frames < 0 || frame < _options.frames)) {
        if (_options.manualClock) _engine->GetManualClock()->AdvanceNanos(framePeriod.count());
        _engine->Step();
        ++frame;
        next += framePeriod;
        auto now = clock::now();
        if (next > now) std::this_thread::sleep_until(next);
        else next = now;  // a slow frame does not make the next ones rush
    }
    return _engine->ExitCode();
}

}  // namespace engine
