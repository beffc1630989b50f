#include "app/home/HomeScreenManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "app/ads/NativeAdManager.h"
#include "engine/core/Awaitables.h"
#include "app/ads/NativeAdsPanel.h"
#include "app/ads/ShowAdsEveryXActions.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/home/CardFace.h"
#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/FavoriteManager.h"
#include "app/home/RectTransformExt.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/Camera.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

std::optional<std::string>& HomeScreenManager::CurrentOpenCategory() {
    static std::optional<std::string> current;
    return current;
}

std::shared_ptr<const JsonImgStruct::Content> HomeScreenManager::Catalogue() const {
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    return catalogue.Available() ? catalogue.TryCurrent() : nullptr;
}

void HomeScreenManager::Start() {
    // A newer catalogue taken in the middle of the run: tabs and listing are built again from it.
    RunCatalogue::Of(GetEngine()).changed.AddListener(*this, [this] { ReloadCatalogue(); });
    if (cardFaceTemplate) {
        engine::Object& pool = GetObject().CreateChild("CardFacePool");
        pool.SetActive(false);
        _facePool = &pool;
    }
    if (cardsContent)
        if (engine::Object* view = cardsContent->Parent()) _grid = view->GetComponent<engine::ui::ScrollRect>();
    if (_grid)
        _grid->onValueChanged.AddListener(*this, [this](const engine::Vec2& position) {
            engine::RunGuarded(GetLog(), &GetObject(), [&] { OnGridScrolled(position); });
        });
    TriggerRefreshEvent();
    CreatingCategories();
}

void HomeScreenManager::ReloadCatalogue() {
    CleanAllCards();
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
    if (categoriesContent)
        for (engine::Object* tab : categoriesContent->Children()) GetEngine().Destroy(*tab);
    currentCategoryObj = nullptr;
    CurrentOpenCategory().reset();
    CreatingCategories();
}

void HomeScreenManager::CreatingCategories() {
    if (categoriesContent) {
        if (auto content = Catalogue()) {
            CategoryButtonObj& favorites = categoryBttnTemplate.Instantiate(*categoriesContent);
            favorites._categoryName = std::string(FavoritesName);
            favorites.IsFavorite = true;
            if (content->AllData)
                for (const auto& category : *content->AllData) {
                    CategoryButtonObj& tab = categoryBttnTemplate.Instantiate(*categoriesContent);
                    tab._categoryName = category.Name;
                    if (!currentCategoryObj) OpenCategoryScrll(tab);
                }
        }
    }
    ScrollToTop();
}

void HomeScreenManager::BeginListing(CategoryButtonObj& tab) {
    CleanAllCards();
    if (emptyFavoritesHint) emptyFavoritesHint->SetActive(false);
    SelectCategoryBttns(tab);
    CurrentOpenCategory() = tab._categoryName;
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
}

std::shared_ptr<const JsonImgStruct::Content> HomeScreenManager::ReadListingCatalogue() {
    _listingContent = Catalogue();
    return _listingContent;
}

void HomeScreenManager::EndListing(bool scheduleRefresh) {
    ScrollToTop();
    UpdateFaces();
    if (scheduleRefresh) StartTask(RefreshAfterLayout());
}

void HomeScreenManager::OpenCategoryScrll(CategoryButtonObj& category) {
    BeginListing(category);
    const auto content = ReadListingCatalogue();
    if (!content) return;
    const auto* entries = content->AllData ? content->AllData->Find(*CurrentOpenCategory()) : nullptr;
    if (entries && cardsContent) {
        const int n = static_cast<int>(entries->size());
        // An ad card stands at every fifth place for as many ads as wait in the queue now;
        // each takes its ad only when it comes near the viewport, and shows it (the ad's
        // impression) only once on screen. So a long listing asks the queue for no more ads
        // than it shows, and the cards after the ads keep their places.
        NativeAdManager* ads = NativeAdManager::Instance();
        size_t adsToPlace = ads ? ads->ReadyCount() : 0;
        for (int j = 0; j < n; ++j) {
            if (j % 5 == 4 && adsToPlace > 0) {
                --adsToPlace;
                CreateAdsCard(nullptr);
                continue;
            }
            CreateNewCard((*entries)[static_cast<size_t>(j)], j, n);
        }
    }
    EndListing(true);
}

size_t HomeScreenManager::ListEntries(const std::vector<EntryRef>& entries) {
    CleanAllCards();
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
    std::shared_ptr<const JsonImgStruct::Content> content = ReadListingCatalogue();
    if (content && content->AllData && cardsContent)
        for (const EntryRef& ref : entries) {
            const auto* category = content->AllData->Find(ref.category);
            if (!category || ref.index < 0 || static_cast<size_t>(ref.index) >= category->size()) continue;
            CardLoader& card = CreateNewCard((*category)[static_cast<size_t>(ref.index)], ref.index,
                                             static_cast<int>(category->size()));
            card.loaderPicture.cardCategory = ref.category;
        }
    EndListing(true);
    return instantiatedCards.size();
}

engine::Task<> HomeScreenManager::RefreshAfterLayout() {
    // The first visibility test needs the new cards started (the next frame's updates) and in
    // the places they keep: the content is sized in this frame's layout and the scroll view
    // puts it at the top in the next one. The routine stage after that is the first moment
    // both hold, and the first screen's pictures are asked for then, with no fixed delay.
    co_await engine::WaitFrame{};
    co_await engine::WaitFrame{};
    TriggerRefreshEvent();
}

int HomeScreenManager::RatingFor(int number, int value) {
    if (number < 3) return 2;
    // Single precision, as the rule was first written, so that the halfway cases (88.5 %,
    // 89.5 %) fall where they always have.
    float p = static_cast<float>(number) / static_cast<float>(value) * 100.0f;
    int r = static_cast<int>(std::nearbyint(p));
    return r < 90 ? 1 : 0;
}

CardLoader& HomeScreenManager::CreatePlainCard(int number, int value) {
    CardLoader& card = cardBttnTemplate.Instantiate(*cardsContent);
    if (cardFaceTemplate) card.UsePooledFaces();
    _cells.emplace_back(card);
    card.loaderPicture.cardIndex = number;
    card.rating = RatingFor(number, value);
    if (number < 3) card.IsNew = true;
    return card;
}

CardLoader& HomeScreenManager::CreateNewCard(const JsonImgStruct::MainData& mainData, int number, int value) {
    CardLoader& card = CreatePlainCard(number, value);
    card.SetMainData(mainData);
    instantiatedCards.emplace_back(card);
    return card;
}

void HomeScreenManager::CreateAdsCard(std::shared_ptr<mobile_ads::NativeAd> nativeAd) {
    NativeAdsPanel& panel = nativeAdsPanel.Instantiate(*cardsContent);
    if (nativeAd) panel.Build(nativeAd);
    _adSlots.push_back({&panel, _cells.size(), std::move(nativeAd), panel.NativeAd() != nullptr});
    _allSpawnedAds.emplace_back(panel.GetObject());
    _cells.emplace_back();
    if (adsFillerPanel) {
        engine::Object& filler = adsFillerPanel.Instantiate(*cardsContent);
        _allSpawnedAds.emplace_back(filler);
        if (!engine::ui::layout::IgnoresLayout(filler)) _cells.emplace_back();
    }
}

void HomeScreenManager::OpenFavorite(CategoryButtonObj& categoryPage) {
    BeginListing(categoryPage);
    const auto content = ReadListingCatalogue();
    if (!content) return;
    if (content->AllData && cardsContent) {
        // The favourites of each category by where their entries stand now (a record with a
        // file path follows its mod), the first record of a position winning, so that the
        // listing follows the catalogue's order in one pass over each.
        std::unordered_map<std::string_view, std::map<int, const LikeData*>> liked;
        for (const LikeData& like : FavoriteManager::likedMods) {
            const int at = FavoriteManager::CurrentIndex(like, *content);
            if (at >= 0) liked[*like.Category].try_emplace(at, &like);
        }

        for (const auto& category : *content->AllData) {
            auto it = liked.find(category.Name);
            if (it == liked.end()) continue;
            const int n = static_cast<int>(category.Entries.size());
            for (const auto& [index, like] : it->second) {
                if (index < 0) continue;
                if (index >= n) break;
                CardLoader& card = cardBttnTemplate.Instantiate(*cardsContent);
                if (cardFaceTemplate) card.UsePooledFaces();
                _cells.emplace_back(card);
                card.rating = like->Rating;
                card.loaderPicture.cardIndex = index;
                card.loaderPicture.cardCategory = *like->Category;
                card.IsNew = like->IsNew;
                // The names show at once, as on a category's cards.
                card.SetMainData(category.Entries[static_cast<size_t>(index)]);
                instantiatedCards.emplace_back(card);
            }
        }
        // A catalogue category itself named "Favorites" follows the liked ones; its cards name
        // their category, so they show their entries like any other.
        if (const auto* own = content->AllData->Find(*CurrentOpenCategory())) {
            const int n = static_cast<int>(own->size());
            for (int j = 0; j < n; ++j) {
                CardLoader& card = CreatePlainCard(j, n);
                card.loaderPicture.cardCategory = *CurrentOpenCategory();
                card.SetMainData((*own)[static_cast<size_t>(j)]);
                instantiatedCards.emplace_back(card);
            }
        }
    }
    // An empty favourites tab says how to fill it.
    if (emptyFavoritesHint) emptyFavoritesHint->SetActive(instantiatedCards.empty());
    // The same first refresh as a category's listing: names, pictures and hearts, and cards
    // that open at once.
    EndListing(true);
}

void HomeScreenManager::OpenCtgryCard(const Card& data, CardLoader& card) {
    openCardModEvent.Invoke();
    const auto content = Catalogue();
    if (!content || !content->AllData) throw std::out_of_range("The home screen has no catalogue to open the card from");
    const auto& entries = content->AllData->At(data.cardCategory);
    if (data.cardIndex < 0 || static_cast<size_t>(data.cardIndex) >= entries.size())
        throw std::out_of_range("No entry " + std::to_string(data.cardIndex) + " in the category \"" + data.cardCategory +
                                "\"");
    if (!itemScreen) throw std::runtime_error("The home screen has no detail screen");
    itemScreen->Init(entries[static_cast<size_t>(data.cardIndex)], data, &card);
    ShowAdsEveryXActions::RegisterAction(GetEngine());
}

void HomeScreenManager::TriggerRefreshEvent() {
    openCategoryEvent.Invoke();
    UpdateAdSlots();
}

void HomeScreenManager::CleanAllCards() {
    ReturnAllFaces();
    _cells.clear();
    _adSlots.clear();
    _faced = {0, 0};
    engine::Engine& engine = GetEngine();
    for (auto& card : instantiatedCards)
        if (card) engine.Destroy(card->GetObject());
    instantiatedCards.clear();
    for (auto& object : _allSpawnedAds)
        if (object) engine.Destroy(*object);
    _allSpawnedAds.clear();
}

void HomeScreenManager::SelectCategoryBttns(CategoryButtonObj& selectedCtgryObj) {
    if (currentCategoryObj)
        if (auto* label = currentCategoryObj->GetObject().GetComponentInChildren<engine::ui::Text>(true))
            label->SetFontStyle(engine::ui::FontStyle::Normal);
    currentCategoryObj = &selectedCtgryObj;
    if (auto* label = selectedCtgryObj.GetObject().GetComponentInChildren<engine::ui::Text>(true))
        label->SetFontStyle(engine::ui::FontStyle::Bold);
}

void HomeScreenManager::ScrollToTop() {
    if (cardsContent) cardsContent->Rect().anchoredPosition.y = 0;
}

// Lent views -----------------------------------------------------------------------------

std::pair<size_t, size_t> HomeScreenManager::NearCells() const {
    const size_t n = _cells.size();
    if (n == 0 || !cardsContent) return {0, 0};
    auto* layout = cardsContent->GetComponent<engine::ui::GridLayoutGroup>();
    engine::Object* viewport = _grid ? _grid->Viewport() : nullptr;
    // Only a grid filled row by row from the top left has rows a division finds; any other
    // arrangement lends views to every card.
    if (!layout || !viewport || layout->reverseArrangement || layout->startCorner != engine::ui::GridCorner::UpperLeft ||
        layout->startAxis != engine::ui::GridAxis::Horizontal ||
        layout->constraint == engine::ui::GridConstraint::FixedRowCount)
        return {0, n};
    const float step = layout->cellSize.y + layout->spacing.y;
    const float across = layout->cellSize.x + layout->spacing.x;
    if (step <= 0 || across <= 0) return {0, n};
    const engine::Rect own = cardsContent->Rect().LocalRect();
    const int columns = layout->constraint == engine::ui::GridConstraint::FixedColumnCount
                            ? std::max(1, layout->constraintCount)
                            : std::max(1, static_cast<int>(std::floor(
                                              (own.width - layout->padding.Horizontal() + layout->spacing.x + 0.001f) /
                                              across)));

    // The viewport in the content's own space, as distances below the content's top edge.
    const engine::Affine2 toContent = cardsContent->Rect().LocalToWorld().Inverse();
    float top = -std::numeric_limits<float>::infinity(), bottom = std::numeric_limits<float>::infinity();
    for (engine::Vec2 corner : viewport->Rect().WorldCorners()) {
        float y = toContent.Apply(corner).y;
        top = std::max(top, y);
        bottom = std::min(bottom, y);
    }
    const float contentTop = own.y + own.height;
    float from = contentTop - top, to = contentTop - bottom;
    // About a screen on each side: cards get their views well before they show.
    const float margin = to - from;
    from -= margin;
    to += margin;
    const double firstRow = std::max(0.0, std::floor(static_cast<double>(from - layout->padding.top) / step));
    const double lastRow = std::floor(static_cast<double>(to - layout->padding.top) / step);
    if (lastRow < firstRow) return {0, 0};
    const double cells = static_cast<double>(n);
    const auto first = static_cast<size_t>(std::min(cells, firstRow * columns));
    const auto last = static_cast<size_t>(std::min(cells, (lastRow + 1) * columns));
    return {first, last};
}

CardFace& HomeScreenManager::TakeFace() {
    while (!_freeFaces.empty()) {
        engine::Weak<CardFace> face = _freeFaces.back();
        _freeFaces.pop_back();
        if (face) return *face;
    }
    // A new face waits in the pool, hidden, until a card takes its parts.
    return cardFaceTemplate.Instantiate(*_facePool);
}

void HomeScreenManager::UpdateFaces() {
    if (!cardFaceTemplate || !_facePool) return;
    const auto [first, last] = NearCells();
    const auto [oldFirst, oldLast] = _faced;
    // Those leaving first, so that their views serve those coming.
    for (size_t i = oldFirst; i < oldLast && i < _cells.size(); ++i) {
        if (i >= first && i < last) continue;
        CardLoader* card = _cells[i].Get();
        if (!card || !card->Face()) continue;
        if (CardFace* face = card->DetachFace(*_facePool)) _freeFaces.emplace_back(face);
    }
    _faced = {first, last};
    for (size_t i = first; i < last; ++i) {
        CardLoader* card = _cells[i].Get();
        if (!card || !card->UsesPooledFaces() || card->Face()) continue;
        card->AttachFace(TakeFace());
    }
}

void HomeScreenManager::ReturnAllFaces() {
    if (!_facePool) return;
    for (size_t i = _faced.first; i < _faced.second && i < _cells.size(); ++i) {
        CardLoader* card = _cells[i].Get();
        if (!card || !card->Face()) continue;
        if (CardFace* face = card->DetachFace(*_facePool)) _freeFaces.emplace_back(face);
    }
    _faced = {0, 0};
}

void HomeScreenManager::UpdateAdSlots() {
    NativeAdManager* ads = NativeAdManager::Instance();
    engine::ui::Camera* camera = engine::ui::Camera::Main(GetEngine());
    for (AdSlot& slot : _adSlots) {
        if (slot.built) continue;
        NativeAdsPanel* panel = slot.panel.Get();
        if (!panel) continue;
        if (!slot.ad) {
            if (slot.cell < _faced.first || slot.cell >= _faced.second || !ads || !ads->HasLoadedAds()) continue;
            slot.ad = ads->GetNextAd();
        }
        engine::Object* icon = panel->adsRawImage ? &panel->adsRawImage->GetObject() : &panel->GetObject();
        if (slot.ad && RectTransformExt::IsAnyCrnrVisible(*icon, camera)) {
            panel->Build(slot.ad);
            slot.built = true;
        }
    }
}

void HomeScreenManager::OnGridScrolled(engine::Vec2 position) {
    UpdateFaces();
    UpdateAdSlots();
    // Only the cards with views are told; each keeps its own threshold, and one whose picture
    // came on screen or left it refreshes at once.
    std::vector<engine::Weak<CardLoader>> told(_cells.begin() + static_cast<std::ptrdiff_t>(_faced.first),
                                               _cells.begin() + static_cast<std::ptrdiff_t>(_faced.second));
    for (auto& weak : told)
        if (CardLoader* card = weak.Get(); card && card->UsesPooledFaces())
            engine::RunGuarded(GetLog(), &card->GetObject(), [&] { card->NoteScrolled(position); });
}
