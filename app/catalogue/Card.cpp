/*
 * Fills in a card's texts and tells whether it has a picture, through weak links: once an element
 * is gone, its part is skipped.
 */
#include "app/catalogue/Card.h"

#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"

Card::Card(engine::ui::RawImage* image, std::string category, int index, std::string cardName)
    : cardCategory(std::move(category)), cardIndex(index), cardImg(image), nameString(std::move(cardName)) {}

void Card::ApplyTexts() {
    if (cardName) cardName->SetText(nameString);
    if (descriptionStr) descriptionStr->SetText(descriptionString);
}

bool Card::HasPicture() const { return cardImg && cardImg->GetTexture() != nullptr; }
