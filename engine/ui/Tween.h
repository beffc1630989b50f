#pragma once

#include <optional>

#include "engine/core/Math.h"

namespace engine::ui {

enum class TweenProperty {
    AnchoredPosition,
    Scale,
    // The object's canvas group, or its graphic's colour when it has no group; in x.
    Alpha,
};

enum class Ease { Linear, InQuad, OutQuad, InOutQuad };

// One property moving to a value over a time.
struct Tween {
    TweenProperty property = TweenProperty::AnchoredPosition;
    Vec2 to;
    // Where it starts; the value the property has when the trigger fires, when unset.
    std::optional<Vec2> from;
    double duration = 0.25;
    double delay = 0;
    Ease ease = Ease::OutQuad;
};

float ApplyEase(Ease ease, float t);

}  // namespace engine::ui
