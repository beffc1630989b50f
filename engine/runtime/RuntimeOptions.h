#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/net/HttpClientSettings.h"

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
    long frames = -1;  // quit after this many frames; -1 runs until the app quits
    std::string scene;
    bool help = false;
    bool version = false;
    // Tests drive the frames themselves, on the manual clock, with no real-time pacing.
    bool manualClock = false;
    // Tests that need no drawing skip the GL context.
    bool noGraphics = false;
    // The HTTP client's timeouts and limits; tests shorten the stall timeout.
    net::HttpClientSettings http;

    // Throws std::invalid_argument with a message fit for the user on an unknown flag or a bad value.
    static RuntimeOptions Parse(const std::vector<std::string>& args);
    static std::string Usage(const std::string& program);
    // The project's version, e.g. "0.1.0".
    static std::string Version();
};

}  // namespace engine
