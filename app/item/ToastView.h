#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}
namespace engine::ui {
class Text;
}

// A short message near the bottom of the screen, the desktop's stand-in for the platform's
// toast: `panel` shows `label` for `duration` seconds of game time. A new message replaces the
// one showing and starts its own time. Its object stays active; the panel is what shows.
class ToastView : public engine::Behaviour {
public:
    engine::Weak<engine::Object> panel;
    engine::Weak<engine::ui::Text> label;
    double duration = 2.0;

    void Show(const std::string& text);
    bool IsShowing() const;
};
