#pragma once

#include <cstdint>

// The last event an interstitial reported to its controller.
enum class InterstitialState : std::int32_t { Opened = 0, Closed = 1, Failed = 2, Loaded = 3 };
