/*
 * Maps a tween's linear progress to eased progress, clamping it to 0..1 first, so each curve
 * starts at 0 and ends at 1.
 */
#include "engine/ui/Tween.h"

#include <algorithm>

namespace engine::ui {

float ApplyEase(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2 - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    }
    return t;
}

}  // namespace engine::ui
