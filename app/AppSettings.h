#pragma once

#include <vector>

#include "engine/platform/Settings.h"

// Every setting the app reads, with its config key, its environment variable and its meaning:
// the runtime refuses anything else in the config file, and --help lists them.
const std::vector<engine::KnownSetting>& AppSettings();
