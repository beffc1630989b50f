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
    if (!data) data = Record();
    // Not saved is not liked: once the store is back at what it holds, the heart shows that
    // state again, the card's own heart too, and the user is told why.
    engine::Engine& engine = GetEngine();
    auto notSaved = [&engine, self = engine::Weak<LikeButton>(this)](const std::string& reason) {
        if (self) {
            self->Show(FavoriteManager::IsLiked(*self->data));
            if (self->card)
                if (LikeButton* own = self->card->like.Get(); own && own != self.Get()) own->UpdateData();
        }
        NativeBridgeProxy::ShowAlert(engine, "Could not save your favourite: " + reason, "");
    };
    if (isLike)
        FavoriteManager::AddToFavorite(engine, *data, notSaved);
    else
        FavoriteManager::RemoveFromFavorite(engine, *data, notSaved);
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
