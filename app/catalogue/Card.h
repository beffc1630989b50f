#pragma once

#include <string>

#include "engine/core/Weak.h"

namespace engine::ui {
class RawImage;
class Text;
}  // namespace engine::ui

// A card's record: the entry it names, the pair (cardCategory, cardIndex), and the elements
// that show the entry's picture and texts. The picture loader, the detail screen and the
// favourites go by it. The elements are weak: a record may outlive the card that holds them.
class Card {
public:
    std::string cardCategory;
    int cardIndex = 0;
    engine::Weak<engine::ui::RawImage> cardImg;
    engine::Weak<engine::ui::Text> cardName;
    engine::Weak<engine::ui::Text> descriptionStr;
    std::string nameString;
    std::string descriptionString;
    int rating = 0;

    Card() = default;
    Card(engine::ui::RawImage* image, std::string category, int index, std::string cardName);

    // cardName shows nameString and descriptionStr shows descriptionString, where they exist.
    void ApplyTexts();
    // Whether cardImg shows a picture that has not been released.
    bool HasPicture() const;
};
