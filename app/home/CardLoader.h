#pragma once

#include <functional>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/Card.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"
#include "engine/ui/Sprite.h"

class CardFace;
class LikeButton;
namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class Camera;
class Image;
class ScrollRect;
class Text;
}  // namespace engine::ui

// The card view: one catalogue entry in the home screen's grid, with its name, description,
// rating picture, new-entry badge, favourite button and picture. It loads the picture through
// the picture loader only while the card is on screen and releases it when a refresh finds the
// card off screen. Refreshes come from the home screen's refresh event and from scrolling,
// once the content has moved more than minRfrshYDiff since this card's last scroll-driven one.
//
// A card of the home screen's listing holds its child views only while it is near the
// viewport (UsePooledFaces): the views are a CardFace the listing lends it (AttachFace) and
// takes back (DetachFace), and the view fields below are empty in between. Such a card listens
// to nothing by itself: the listing forwards the scroll notifications to the cards with views,
// and a card with views listens to the refresh event. A card wired by hand, with its views
// set in the fields, listens to the scroll view and the refresh event itself.
class CardLoader : public engine::Behaviour {
public:
    Card loaderPicture;
    engine::Weak<engine::ui::Button> cardLoaderButton;
    float minRfrshYDiff = 400;
    engine::Weak<engine::Object> loadingImage;
    engine::Weak<engine::ui::Image> ratingImage;
    std::vector<engine::ui::Sprite> ratingSprites;
    engine::Weak<LikeButton> like;
    engine::Weak<engine::Object> newBadge;
    // Shown while the entry's mod file lies in the downloads folder.
    engine::Weak<engine::Object> downloadedMark;
    engine::Weak<engine::ui::Text> _cardName;
    engine::Weak<engine::ui::Text> _cardDescription;
    engine::Weak<engine::ui::ScrollRect> scrllRectRef;
    float lastYHeight = 0;
    std::vector<std::function<void()>> OnRefresh;
    bool IsNew = false;
    int rating = 0;

    // Creation: finds the grid's scroll view on the card's parent's parent (the card sits in
    // the grid content, which sits in the scroll view's viewport).
    void OnCreate() override;
    // Setup, once the home screen has filled the card in: rating picture, listeners, badge.
    void Start() override;

    // Shows the entry's texts. A card with pooled views keeps a reference to `inMainData` to
    // show them whenever it gets views: the entry must outlive the card (the listing keeps
    // its catalogue as long as its cards).
    void SetMainData(const JsonImgStruct::MainData& inMainData);
    void UpdateLike();
    void RefreshCardsOnScroll(engine::Vec2 diff);
    bool IsScrollRefreshTime();
    // The visibility test, then the picture's load or release. Returns at once; a load goes on
    // by itself and finishes the pass when the picture loader is done.
    void RefreshVisibles();
    void RefreshData();
    // Hides the loading indicator once the card has its picture, testing every 0.1 s.
    engine::Routine LoadingSpriteAnim();
    void OpenCardButton();
    // Shows or hides the "Downloaded" mark by whether the entry's file is in the folder.
    void UpdateDownloadedMark();

    // Pooled views. UsePooledFaces is called before the card's first frame.
    void UsePooledFaces() { _pooled = true; }
    bool UsesPooledFaces() const { return _pooled; }
    CardFace* Face() const { return _face.Get(); }
    // Moves `face` under this card and shows the card on it: texts, rating, badge, heart, and
    // the loading indicator unless it was hidden before. The card then answers the refresh
    // event; its picture comes with the next refresh that finds it on screen.
    void AttachFace(CardFace& face);
    // Takes the views back: the picture is released, the picture loader is told the card lets
    // go of them (a download only it waited for is cancelled), the view fields are emptied and
    // the card stops answering the refresh event. Returns the face moved under `pool` to be
    // lent again, or null when a picture load may still write to it: it is destroyed then, so
    // that no other card ever shows this card's picture or texts.
    CardFace* DetachFace(engine::Object& pool);
    // A scroll notification forwarded by the listing: the card refreshes when its threshold
    // is passed (RefreshCardsOnScroll's rule), and also as soon as its picture comes on
    // screen or leaves it, so that no card shows on screen blank and no picture is kept
    // off screen while the threshold is not yet reached.
    void NoteScrolled(engine::Vec2 position);

    // For tests: whether a picture load of this card is under way, and whether the loading
    // indicator's routine runs.
    bool IsLoadingPicture() const { return _loadingPicture; }
    bool IsLoadingAnimRunning() const;

private:
    engine::Task<> LoadPictureAndFinish();
    void FinishRefresh(bool mayGetPicture);
    engine::Object* PictureRect() const;
    void Guarded(void (CardLoader::*step)());

    // The main camera, found once: every card tests its visibility at every refresh.
    engine::Weak<engine::ui::Camera> _camera;
    bool _loadingPicture = false;
    bool _waitingForCatalogue = false;
    // The loading indicator was hidden because nothing loaded the picture any more.
    bool _indicatorGaveUp = false;
    // Whether the mark was ever looked at: only cards that have been on screen follow the
    // downloads folder, so a change costs one look per card seen rather than per card.
    bool _markChecked = false;
    engine::RoutineHandle _loadingAnim;
    bool _pooled = false;
    // The loading indicator went once a picture came; it stays hidden for every later face.
    bool _indicatorHidden = false;
    // Whether the picture was on screen at the last scroll notification.
    bool _onScreen = false;
    unsigned _faceGeneration = 0;
    engine::Weak<CardFace> _face;
    engine::ListenerId _refreshListener = 0;
    engine::ListenerId _clickListener = 0;
    engine::ListenerId _markListener = 0;
    const JsonImgStruct::MainData* _entry = nullptr;
};
