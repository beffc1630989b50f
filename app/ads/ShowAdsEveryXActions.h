#pragma once

#include <cstdint>

namespace engine {
class Engine;
}

// Counts the user's actions (opening a detail screen, opening a tab) and tries to show an
// interstitial on every seventh. The count lives in memory only and starts at 0 with the app.
// The engine is where the log lines go; main thread only.
class ShowAdsEveryXActions {
public:
    static constexpr std::int32_t NumActionsToTriggerAds = 7;

    ShowAdsEveryXActions() = delete;

    static void RegisterAction(engine::Engine& engine);
    static void TryShowAdsAndResetCounter(engine::Engine& engine);

    static std::int32_t ActionsCounter() { return _actionsCounter; }
    // The count of a fresh app start, for tests that run several apps in one process.
    static void ResetForTests() { _actionsCounter = 0; }

private:
    static void ShowAds(engine::Engine& engine);
    static std::int32_t _actionsCounter;
};
