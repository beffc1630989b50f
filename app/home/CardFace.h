#pragma once

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Weak.h"
#include "engine/ui/Sprite.h"

class LikeButton;
namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class Image;
class RawImage;
class Text;
}  // namespace engine::ui

// The child views of one card: background and button, picture with its loading indicator and
// new-entry badge, name, description, rating picture and favourite button. A listing keeps
// only a screenful or so of them and moves them between the cards that come near the
// viewport (CardLoader::AttachFace), so a card far from the screen is one light object. The
// face sits on a holder object that keeps its parts while no card has them; lent, the parts
// become the card's own children, so their paths are those of a card built whole
// ("Card#3/Name", "Card#3/Like").
class CardFace : public engine::Component {
public:
    // The card's children, in drawing order: the first is stretched over the card.
    std::vector<engine::Weak<engine::Object>> parts;
    engine::Weak<engine::ui::Button> button;
    engine::Weak<engine::ui::RawImage> picture;
    engine::Weak<engine::Object> loadingImage;
    engine::Weak<engine::Object> newBadge;
    engine::Weak<engine::Object> downloadedMark;
    engine::Weak<engine::ui::Text> name;
    engine::Weak<engine::ui::Text> description;
    engine::Weak<engine::ui::Image> ratingImage;
    std::vector<engine::ui::Sprite> ratingSprites;
    engine::Weak<LikeButton> like;
};
