#pragma once

#include <functional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine::ui {
struct KeyEvent;
}

// The system's back action: Escape, Alt+Left and a mouse's back button on the desktop, the
// back key on Android (the platform layer turns it into the same key). It closes the topmost
// of: a full-screen ad, where the ad allows it (the ad network decides, through the overlay
// hook the scene sets), then whichever open
// screen registered here is drawn on top (search, the detail screen, guides, settings,
// downloads); on the home screen, with nothing open, it ends the app without asking.
class BackAction : public engine::Behaviour {
public:
    // A screen Back can close. It counts as open while `isOpen` says so (by default: while
    // `screen` is active in the hierarchy); `close` closes it (by default: hides `screen`).
    // Screens added later by other parts of the app (search, downloads) hook in the same way,
    // through their own public Close().
    void AddScreen(engine::Object& screen, std::function<void()> close = {}, std::function<bool()> isOpen = {});
    // What lies over every screen and takes Back first when it is up (a full-screen ad): true
    // when it took the press.
    void SetOverlay(std::function<bool()> takesBack) { _overlay = std::move(takesBack); }

    // What one press of Back does now: true when it closed something, false when it ended the app.
    bool Back();

    // The action the main scene's object carries, if any.
    static BackAction* Find(engine::Engine& engine);

    void OnEnable() override;
    void OnDisable() override;

private:
    struct Screen {
        engine::Weak<engine::Object> object;
        std::function<void()> close;
        std::function<bool()> isOpen;
    };
    static bool IsBackKey(const engine::ui::KeyEvent& key);

    std::vector<Screen> _screens;
    std::function<bool()> _overlay;
    std::uint64_t _listener = 0;
    bool _listening = false;
};
