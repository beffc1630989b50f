/*
 * Keeps a heart picture in step with the favourites store and writes the user's toggles back to
 * it. A card refresh and a click both go through UpdateData, which rebuilds the record and asks
 * the store, so a click reverses what is stored and not what the picture happens to show. SetLiked
 * shows the new picture first and puts the stored state back if saving fails.
 */
#include "app/home/LikeButton.h"

#include "app/catalogue/RunCatalogue.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/item/NativeBridgeProxy.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

void LikeButton::OnCreate() {
    if (auto* button = GetObject().GetComponent<engine::ui::Button>())
        button->onClick.AddListener(*this, [this] { engine::RunGuarded(GetLog(), &GetObject(), [this] { Click(); }); });
    if (card) {
        // The callback stays in the card's list and may outlive this button; the weak reference
        // then turns it into a no-op.
        engine::Weak<LikeButton> self(this);
        card->OnRefresh.push_back([self] {
            if (self) self->UpdateData();
        });
    }
}

void LikeButton::UpdateData() {
    if (!card) throw std::logic_error("LikeButton: no card view is set");
    data = Record();
    Show(FavoriteManager::IsLiked(*data));
}

void LikeButton::Click() {
    UpdateData();
    SetLiked(!FavoriteManager::IsLiked(*data));
}

void LikeButton::SetLiked(bool isLike) {
    if (!card) throw std::logic_error("LikeButton: no card view is set");
    Show(isLike);
    // Built only when there is none: a caller that comes here directly after changing `card` must
    // run UpdateData first, as Click does, or the earlier entry's record is written.
    if (!data) data = Record();
    try {
        if (isLike)
            FavoriteManager::AddToFavorite(GetEngine(), *data);
        else
            FavoriteManager::RemoveFromFavorite(GetEngine(), *data);
    } catch (const std::runtime_error& e) {
        // Not saved is not liked: the heart shows the state the store still holds, and the
        // user is told why.
        Show(FavoriteManager::IsLiked(*data));
        NativeBridgeProxy::ShowAlert(GetEngine(),
                                     "Could not save your favourite: " + FavoriteManager::SaveFailureReason(e), "");
    }
    // Reached after a failed save too. When this button is the card's own, the call finds the
    // picture already right and Show returns early.
    if (LikeButton* own = card->like.Get()) own->UpdateData();
}

LikeData LikeButton::Record() const {
    const Card& record = card->loaderPicture;
    // Held in a local so that the catalogue outlives the raw pointer passed below, which is null
    // when there is none.
    const auto catalogue =
        RunCatalogue::Of(GetEngine()).Available() ? RunCatalogue::Of(GetEngine()).TryCurrent() : nullptr;
    return FavoriteManager::RecordFor(record.cardCategory, record.cardIndex, card->rating, card->IsNew,
                                      catalogue.get());
}

void LikeButton::Show(bool liked) {
    if (!image) return;
    // Every refresh of every card comes here: a picture already shown is left alone, so that
    // it asks for no layout.
    if (_shownLiked == liked && image->GetSprite()) return;
    _shownLiked = liked;
    image->SetSprite(liked ? activeImage : notActiveImage);
}
