#include "app/home/CardLoader.h"

#include <filesystem>
#include <stdexcept>

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/home/CardFace.h"
#include "app/home/HomeScreenManager.h"
#include "app/home/LikeButton.h"
#include "app/home/RectTransformExt.h"
#include "app/home/SpinnerTurner.h"
#include "app/item/DownloadsFolder.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

namespace {

LoadsCardManager& PictureLoader() {
    MainManager* main = MainManager::MainInstance();
    LoadsCardManager* loader = main ? main->PictureLoadManager() : nullptr;
    if (!loader) throw std::runtime_error("There is no picture loader to load the card's picture");
    return *loader;
}

// A catalogue in hand counts as well as the file: the data folder may be deleted under the
// running app, and the run goes on with the catalogue it read.
bool CatalogueFileExists(engine::Engine& engine) { return RunCatalogue::Of(engine).Available(); }

}  // namespace

void CardLoader::OnCreate() {
    engine::Object* content = GetObject().Parent();
    engine::Object* scrollView = content ? content->Parent() : nullptr;
    scrllRectRef = scrollView ? scrollView->GetComponent<engine::ui::ScrollRect>() : nullptr;
}

void CardLoader::Start() {
    loaderPicture.rating = rating;
    // Lent views show the rating from the face's own pictures (AttachFace).
    if (ratingImage && !_pooled) ratingImage->SetSprite(ratingSprites.at(static_cast<size_t>(rating)));
    if (newBadge) newBadge->SetActive(IsNew);
    // A picture that failed for want of an answer is asked again through the card's own
    // refresh, which loads it only while the card is on screen.
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager())
            loader->retryingFailed.AddListener(*this, [this] {
                if (loaderPicture.cardImg && PictureLoader().ClaimRetry(*loaderPicture.cardImg))
                    Guarded(&CardLoader::RefreshData);
            });
    // A card with pooled views is told of scrolling by its listing, and answers the refresh
    // event and follows the downloads folder only while it has views (AttachFace).
    if (_pooled) return;
    // Only cards whose mark was looked at (they have been on screen) follow the folder.
    DownloadsFolder::Changed().AddListener(*this, [this] {
        if (_markChecked) Guarded(&CardLoader::UpdateDownloadedMark);
    });
    // An error in a listener ends that one operation and goes to the log; the event and the
    // other cards go on.
    if (scrllRectRef)
        scrllRectRef->onValueChanged.AddListener(*this, [this](const engine::Vec2& diff) {
            try {
                RefreshCardsOnScroll(diff);
            } catch (const std::exception& e) {
                GetLog().Error(e.what(), &GetObject());
            }
        });
    if (MainManager* main = MainManager::MainInstance())
        if (HomeScreenManager* home = main->HomeManager())
            home->openCategoryEvent.AddListener(*this, [this] { Guarded(&CardLoader::RefreshData); });
    if (cardLoaderButton)
        cardLoaderButton->onClick.AddListener(*this, [this] { Guarded(&CardLoader::OpenCardButton); });
}

void CardLoader::AttachFace(CardFace& face) {
    if (_face) throw std::logic_error("AttachFace: the card has its views already");
    _face = &face;
    _onScreen = false;
    ++_faceGeneration;
    _loadingPicture = false;
    for (auto& part : face.parts)
        if (part) part->SetParent(&GetObject());
    loaderPicture.cardImg = face.picture;
    loaderPicture.cardName = face.name;
    loaderPicture.descriptionStr = face.description;
    cardLoaderButton = face.button;
    loadingImage = face.loadingImage;
    ratingImage = face.ratingImage;
    like = face.like;
    newBadge = face.newBadge;
    downloadedMark = face.downloadedMark;
    _cardName = face.name;
    _cardDescription = face.description;

    // The texts the picture loader gave the record are the latest; before it has, the entry's.
    if (!loaderPicture.nameString.empty() || !loaderPicture.descriptionString.empty()) {
        loaderPicture.ApplyTexts();
    } else {
        if (_cardName) _cardName->SetText(std::string(_entry ? _entry->Name.value_or("") : ""));
        if (_cardDescription) _cardDescription->SetText(std::string(_entry ? _entry->Description.value_or("") : ""));
    }
    if (ratingImage && static_cast<size_t>(rating) < face.ratingSprites.size())
        ratingImage->SetSprite(face.ratingSprites[static_cast<size_t>(rating)]);
    if (newBadge) newBadge->SetActive(IsNew);
    if (loadingImage) loadingImage->SetActive(!_indicatorHidden);
    if (downloadedMark) {
        UpdateDownloadedMark();
        _markListener =
            DownloadsFolder::Changed().AddListener(*this, [this] { Guarded(&CardLoader::UpdateDownloadedMark); });
    }
    if (like) {
        like->card = this;
        like->UpdateData();
    }
    if (cardLoaderButton)
        _clickListener = cardLoaderButton->onClick.AddListener(*this, [this] { Guarded(&CardLoader::OpenCardButton); });
    if (MainManager* main = MainManager::MainInstance())
        if (HomeScreenManager* home = main->HomeManager())
            _refreshListener =
                home->openCategoryEvent.AddListener(*this, [this] { Guarded(&CardLoader::RefreshData); });
}

CardFace* CardLoader::DetachFace(engine::Object& pool) {
    CardFace* face = _face.Get();
    if (!face) return nullptr;
    if (_refreshListener != 0) {
        if (MainManager* main = MainManager::MainInstance())
            if (HomeScreenManager* home = main->HomeManager()) home->openCategoryEvent.RemoveListener(_refreshListener);
        _refreshListener = 0;
    }
    if (_markListener != 0) DownloadsFolder::Changed().RemoveListener(_markListener);
    _markListener = 0;
    if (_clickListener != 0 && cardLoaderButton) cardLoaderButton->onClick.RemoveListener(_clickListener);
    _clickListener = 0;
    if (_loadingAnim) StopRoutine(_loadingAnim);
    _loadingAnim = {};
    LoadsCardManager* loader = nullptr;
    if (MainManager* main = MainManager::MainInstance()) loader = main->PictureLoadManager();
    bool stillWritten = _loadingPicture;
    if (loaderPicture.cardImg) {
        // The card no longer asks for anything through these views: a download only this card
        // waited for is cancelled, and only a read a worker is doing now may still write.
        if (loader) loader->LetGo(*loaderPicture.cardImg);
        if (loader && loader->IsLoadingInto(*loaderPicture.cardImg)) stillWritten = true;
        if (loaderPicture.HasPicture()) {
            if (loader)
                loader->ClearTexture(loaderPicture.cardImg->TextureHandle());
            else
                loaderPicture.cardImg->SetTexture({});
        }
    }
    if (like) like->card = nullptr;
    loaderPicture.cardImg = nullptr;
    loaderPicture.cardName = nullptr;
    loaderPicture.descriptionStr = nullptr;
    cardLoaderButton = nullptr;
    loadingImage = nullptr;
    ratingImage = nullptr;
    like = nullptr;
    newBadge = nullptr;
    downloadedMark = nullptr;
    _cardName = nullptr;
    _cardDescription = nullptr;
    _face = nullptr;
    engine::Object& holder = face->GetObject();
    for (auto& part : face->parts)
        if (part) part->SetParent(&holder);
    if (stillWritten) {
        GetEngine().Destroy(holder);
        return nullptr;
    }
    if (holder.Parent() != &pool) holder.SetParent(&pool);
    return face;
}

void CardLoader::UpdateDownloadedMark() {
    if (!downloadedMark) return;
    _markChecked = true;
    bool downloaded = false;
    if (auto content = RunCatalogue::Of(GetEngine()).TryCurrent(); content && content->AllData) {
        const std::string& category = loaderPicture.cardCategory.empty()
                                          ? HomeScreenManager::CurrentOpenCategory().value_or("")
                                          : loaderPicture.cardCategory;
        const auto* entries = content->AllData->Find(category);
        int index = loaderPicture.cardIndex;
        if (entries && index >= 0 && static_cast<size_t>(index) < entries->size())
            downloaded = DownloadsFolder::IsDownloaded(GetEngine(), (*entries)[static_cast<size_t>(index)]);
    }
    downloadedMark->SetActive(downloaded);
}

void CardLoader::Guarded(void (CardLoader::*step)()) {
    // Every card runs this on every refresh, so the log is looked up only when it is needed.
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        GetLog().Error(e.what(), &GetObject());
    }
}

void CardLoader::SetMainData(const JsonImgStruct::MainData& inMainData) {
    if (_pooled) _entry = &inMainData;
    if (_cardName) _cardName->SetText(std::string(inMainData.Name.value_or("")));
    if (_cardDescription) _cardDescription->SetText(std::string(inMainData.Description.value_or("")));
}

void CardLoader::UpdateLike() {
    if (like) like->UpdateData();
}

void CardLoader::RefreshCardsOnScroll(engine::Vec2) {
    if (IsScrollRefreshTime()) RefreshVisibles();
}

void CardLoader::NoteScrolled(engine::Vec2) {
    const bool due = IsScrollRefreshTime();
    engine::Object* picture = PictureRect();
    if (!_camera) _camera = engine::ui::Camera::Main(GetEngine());
    const bool onScreen = picture && RectTransformExt::IsAnyCrnrVisible(*picture, _camera.Get());
    const bool changed = onScreen != _onScreen;
    _onScreen = onScreen;
    if (due || changed) RefreshVisibles();
}

bool CardLoader::IsScrollRefreshTime() {
    engine::Object* content = scrllRectRef ? scrllRectRef->Content() : nullptr;
    if (!content) return false;
    float y = content->Rect().anchoredPosition.y;
    if (std::abs(y - lastYHeight) > minRfrshYDiff) {
        lastYHeight = y;
        return true;
    }
    return false;
}

engine::Object* CardLoader::PictureRect() const {
    return loaderPicture.cardImg ? &loaderPicture.cardImg->GetObject() : nullptr;
}

void CardLoader::RefreshVisibles() {
    GetObject().SetActive(true);
    engine::Object* picture = PictureRect();
    if (!_camera) _camera = engine::ui::Camera::Main(GetEngine());
    bool visible = picture && RectTransformExt::IsAnyCrnrVisible(*picture, _camera.Get());
    if (visible) {
        UpdateDownloadedMark();
        if (loaderPicture.HasPicture()) return;
        // The load under way finishes this pass; a second one would only make a second texture.
        if (_loadingPicture) return;
        if (!CatalogueFileExists(GetEngine())) {
            if (!_waitingForCatalogue) {
                _waitingForCatalogue = true;
                JsonDropBoxDownload::gotJsonEvent().AddListener(*this, [this] { Guarded(&CardLoader::RefreshData); });
            }
            return;
        }
        if (loaderPicture.cardCategory.empty())
            loaderPicture.cardCategory = HomeScreenManager::CurrentOpenCategory().value_or("");
        // An indicator taken away when an earlier load gave up shows again for this one.
        if (_indicatorGaveUp && loadingImage) loadingImage->SetActive(true);
        _indicatorGaveUp = false;
        StartTask(LoadPictureAndFinish());
        return;
    }
    if (loaderPicture.HasPicture()) PictureLoader().ClearTexture(loaderPicture.cardImg->TextureHandle());
    FinishRefresh(false);
}

engine::Task<> CardLoader::LoadPictureAndFinish() {
    LoadsCardManager& loader = PictureLoader();
    _loadingPicture = true;
    // Views given back while the load ran were destroyed, and the card may hold other views
    // now, with a load of their own: this one then ends without touching them.
    const unsigned generation = _faceGeneration;
    try {
        co_await loader.LoadPicture(loaderPicture);
    } catch (...) {
        if (generation == _faceGeneration) _loadingPicture = false;
        throw;
    }
    if (generation != _faceGeneration) co_return;
    _loadingPicture = false;
    // A picture that lands once a lent card has left the screen goes again at once.
    if (_pooled && loaderPicture.HasPicture()) {
        engine::Object* picture = PictureRect();
        if (!picture || !RectTransformExt::IsAnyCrnrVisible(*picture, _camera.Get())) {
            loader.ClearTexture(loaderPicture.cardImg->TextureHandle());
            FinishRefresh(false);
            co_return;
        }
    }
    FinishRefresh(true);
}

void CardLoader::FinishRefresh(bool mayGetPicture) {
    if (newBadge) newBadge->SetActive(IsNew);
    for (size_t i = 0; i < OnRefresh.size(); ++i) OnRefresh[i]();
    // A lent heart is not among the callbacks: it follows whichever card holds it.
    if (_pooled && like) like->UpdateData();
    // One indicator routine a card is enough: it ends as soon as the picture is there. An
    // indicator already hidden needs none, and a card found off screen gets no picture until a
    // pass finds it on screen, which starts the routine then.
    if (mayGetPicture && !IsLoadingAnimRunning() && loadingImage && loadingImage->ActiveSelf())
        _loadingAnim = StartRoutine(LoadingSpriteAnim());
}

bool CardLoader::IsLoadingAnimRunning() const { return _loadingAnim && IsRoutineRunning(_loadingAnim); }

void CardLoader::RefreshData() { RefreshVisibles(); }

engine::Routine CardLoader::LoadingSpriteAnim() {
    // The spinner turns only while this routine waits for the picture.
    engine::Weak<engine::Object> spinner = loadingImage;
    if (spinner) SpinnerTurner::Add(*spinner);
    struct StopTurning {
        engine::Weak<engine::Object> spinner;
        ~StopTurning() {
            if (spinner) SpinnerTurner::Remove(*spinner);
        }
    } stop{spinner};
    for (;;) {
        if (loaderPicture.HasPicture()) {
            // A picture that lands once the card has left the screen goes again at once: after a
            // fling no refresh may pass the card for a long while, and every load the fling
            // started would hold its texture until then. The indicator stays for the next load.
            engine::Object* picture = PictureRect();
            if (!_camera) _camera = engine::ui::Camera::Main(GetEngine());
            if (!picture || !RectTransformExt::IsAnyCrnrVisible(*picture, _camera.Get())) {
                PictureLoader().ClearTexture(loaderPicture.cardImg->TextureHandle());
                co_return;
            }
            if (loadingImage) loadingImage->SetActive(false);
            _indicatorHidden = true;
            co_return;
        }
        // Nothing loads the picture any more (its download gave up, to be asked again once the
        // service answers): the spinner would turn for nothing, so it goes.
        if (!_loadingPicture && PictureLoader().IsWaitingToHeal(loaderPicture)) {
            if (loadingImage) loadingImage->SetActive(false);
            _indicatorGaveUp = true;
            co_return;
        }
        // The picture is looked for in every frame that runs, so that the indicator goes in the
        // frame that shows it, and the rest every 0.1 s, which is also when the loop may wake
        // for it with nothing else happening.
        const std::int64_t lookAt = GetEngine().TimeNanos() + engine::SecondsToNanos(0.1);
        engine::WaitUntil look([this, lookAt] { return loaderPicture.HasPicture() || GetEngine().TimeNanos() >= lookAt; },
                               [lookAt] { return lookAt; });
        co_await look;
    }
}

void CardLoader::OpenCardButton() {
    // The card opens whether its picture is there or not: the detail screen loads it itself.
    ItemScreen::openedCard = loaderPicture;
    MainManager* main = MainManager::MainInstance();
    HomeScreenManager* home = main ? main->HomeManager() : nullptr;
    if (!home) throw std::runtime_error("There is no home screen to open the card in");
    home->OpenCtgryCard(loaderPicture, *this);
}
