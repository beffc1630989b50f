#pragma once

#include <array>

#include "engine/core/Prefab.h"
#include "engine/ui/Sprite.h"

class CardFace;
class CardLoader;
class CategoryButtonObj;
class NativeAdsPanel;
namespace engine {
class Engine;
class Object;
}  // namespace engine

// The home screen's templates: a category tab, an entry card, a native ad card and the filler
// after it. Each builds its tree under an inactive root, wires it, then shows it, so that the
// behaviours' creation steps see the finished card.
class HomeTemplates {
public:
    // A card is a cell of the grid.
    static constexpr float CardWidth = 332;
    static constexpr float CardHeight = 430;
    static constexpr float TabHeight = 52;

    struct Art {
        std::array<engine::ui::Sprite, 3> ratings;
        engine::ui::Sprite spinner;
        engine::ui::Sprite heartFilled;
        engine::ui::Sprite heartOutline;
        static Art Make(engine::Engine& engine);
    };

    HomeTemplates() = delete;

    static engine::Prefab<CategoryButtonObj> Tab();
    // A light card: its views come from EntryCardFace while it is near the screen.
    static engine::Prefab<CardLoader> EntryCard();
    static engine::Prefab<CardFace> EntryCardFace(Art art);
    static engine::Prefab<NativeAdsPanel> AdCard();
    static engine::Prefab<engine::Object> AdFiller();
};
