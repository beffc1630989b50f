#pragma once

#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/RuntimeOptions.h"

namespace engine {

namespace net {
class HttpClient;
}

// One running app: the engine with the services of every layer attached (paths, settings,
// preferences, HTTP), its log going to stderr and to a file in the data folder, and the frame
// loop paced at 60 frames a second of real time, windowed or headless alike.
class Runtime {
public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();

    Engine& GetEngine() { return *_engine; }
    const RuntimeOptions& Options() const { return _options; }
    const Paths& GetPaths() const { return _engine->GetService<Paths>(); }
    Settings& GetSettings() { return _engine->GetService<Settings>(); }
    Preferences& GetPreferences() { return _engine->GetService<Preferences>(); }
    net::HttpClient& GetHttp();
    std::string Language() const { return _language; }

    // Runs frames until the app quits or the frame budget of the options is spent; the exit code.
    int Run();

private:
    RuntimeOptions _options;
    std::unique_ptr<Engine> _engine;
    std::string _language;
};

}  // namespace engine
