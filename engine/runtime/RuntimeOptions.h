#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/net/HttpClientSettings.h"
#include "engine/platform/Settings.h"

namespace engine {

// The command line every app built on the engine understands.
struct RuntimeOptions {
    std::string configFile;
    std::string dataDir;
    std::string installDir;
    bool headless = false;
    std::string scriptFile;
    std::string language;
    int width = 720;
    int height = 1280;
    long frames = -1;  // quit after this many frame periods (those slept through count); -1 runs until the app quits
    std::string scene;
    // Where one JSON line per frame goes, with a summary on stderr at exit; empty: none.
    std::string frameStatsFile;
    bool help = false;
    bool version = false;
    // Tests drive the frames themselves, on the manual clock, with no real-time pacing.
    bool manualClock = false;
    // Whether the app's files (preferences, log, catalogue, revenue records) are written off the
    // main thread; unset: yes, except on the manual clock.
    std::optional<bool> writesOffMainThread;
    // Tests that need no drawing skip the GL context.
    bool noGraphics = false;
    // The HTTP client's timeouts and limits; tests shorten the stall timeout.
    net::HttpClientSettings http;
    // The settings the app understands; when given, the runtime refuses a config file or an
    // environment variable that gets one wrong before the first frame.
    std::vector<KnownSetting> settings;

    // Throws std::invalid_argument with a message fit for the user on an unknown flag or a bad value.
    static RuntimeOptions Parse(const std::vector<std::string>& args);
    // The options, then every setting's environment variable and config key with its meaning.
    static std::string Usage(const std::string& program, const std::vector<KnownSetting>& settings = {});
    // Throws std::runtime_error saying so when a window is asked for (no --headless) and the
    // environment names no display to open it on.
    void RequireDisplay() const;
    // The project's version, e.g. "0.1.0".
    static std::string Version();
};

}  // namespace engine
