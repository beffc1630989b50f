#pragma once

#include <optional>

#include "app/home/LikeData.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"
#include "engine/ui/Sprite.h"

class CardLoader;
namespace engine::ui {
class Image;
}

// The favourite toggle: one on every card and one on the detail screen. It shows whether the
// entry of `card` (its Card record's category and index) is a favourite and adds or removes it
// in the favourites store. It sits on an object with a Button, whose click it listens to.
//
// Its creation step reads `card`: a template that puts the button on a card sets `card` before
// the button's object first becomes active (build the card under an inactive root, wire it,
// then show it), so that every completed refresh of the card updates the button. The detail
// screen leaves `card` empty at creation and sets it each time it opens.
class LikeButton : public engine::Behaviour {
public:
    engine::ui::Sprite activeImage;
    engine::ui::Sprite notActiveImage;
    engine::Weak<engine::ui::Image> image;
    engine::Weak<CardLoader> card;
    // The record last built from `card`; none until the first build.
    std::optional<LikeData> data;

    void OnCreate() override;
    // Rebuilds `data` from `card` and shows the matching picture. Needs `card`.
    void UpdateData();
    // The button's click: rebuilds the record, then toggles it.
    void Click();
    // Shows the picture for `isLike`, adds or removes the favourite, then updates the card's own
    // button, so that the grid follows a toggle made on the detail screen at once.
    void SetLiked(bool isLike);

private:
    // The record of the card's entry, with the file path the run's catalogue gives it.
    LikeData Record() const;
    void Show(bool liked);
    std::optional<bool> _shownLiked;
};
