#pragma once

#include <functional>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/home/Card.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"
#include "engine/ui/Sprite.h"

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
    engine::RoutineHandle _loadingAnim;
};
