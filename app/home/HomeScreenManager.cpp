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
#include "app/home/SpinnerTurner.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/AbsentChildren.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

// On the grid's content: tells of the cards the listing keeps absent.
class ListingAbsentCards final : public engine::Component, public engine::ui::AbsentChildren {
public:
    engine::Weak<HomeScreenManager> home;

    void CountAbsentBefore(std::map<std::string, int>& seen) const override {
        if (home) home->CountAbsentCards(seen);
    }
    void DescribeAbsent(std::vector<engine::ui::AbsentChild>& before,
                        std::vector<engine::ui::AbsentChild>& after) const override {
        if (home) home->DescribeAbsentCards(before, after);
    }
};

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
    // A category that comes later fills its tab in when that tab waits for it, and changes no
    // other listing: the open tab keeps its cards and its scroll.
    RunCatalogue::Of(GetEngine()).categoryChanged.AddListener(*this, [this] {
        engine::RunGuarded(GetLog(), &GetObject(), [this] { OnCategoryChanged(); });
    });
    if (tabRetryButton)
        tabRetryButton->onClick.AddListener(*this, [this] {
            const auto content = Catalogue();
            if (!currentCategoryObj || !content || !content->AllData) return;
            RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
            if (currentCategoryObj->IsFavorite) {
                for (const auto& category : *content->AllData)
                    if (catalogue.StateOf(category.Name) == RunCatalogue::CategoryState::Failed)
                        catalogue.Retry(category.Name);
            } else {
                catalogue.Retry(currentCategoryObj->_categoryName);
            }
        });
    ShowTabState(false, {});
    if (cardFaceTemplate) {
        engine::Object& pool = GetObject().CreateChild("CardFacePool");
        pool.SetActive(false);
        _facePool = &pool;
    }
    if (cardsContent) {
        if (engine::Object* view = cardsContent->Parent()) _grid = view->GetComponent<engine::ui::ScrollRect>();
        cardsContent->AddComponent<ListingAbsentCards>().home = this;
    }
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
            favorites.ShowName();
            if (content->AllData)
                for (const auto& category : *content->AllData) {
                    CategoryButtonObj& tab = categoryBttnTemplate.Instantiate(*categoriesContent);
                    tab._categoryName = category.Name;
                    tab.ShowName();
                    if (!currentCategoryObj) OpenCategoryScrll(tab);
                }
        }
    }
    ScrollToTop();
}

void HomeScreenManager::BeginListing(CategoryButtonObj& tab) {
    CleanAllCards();
    ShowTabState(false, {});
    if (emptyFavoritesHint) emptyFavoritesHint->SetActive(false);
    SelectCategoryBttns(tab);
    CurrentOpenCategory() = tab._categoryName;
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
}

bool HomeScreenManager::TabReady(const CategoryButtonObj& tab) {
    using State = RunCatalogue::CategoryState;
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    const auto content = Catalogue();
    if (catalogue.Complete() || !content || !content->AllData) return true;
    // The favourites may be in any category: they wait for all of them.
    std::vector<std::string> names;
    if (tab.IsFavorite) {
        catalogue.NeedAll();
        for (const auto& category : *content->AllData) names.push_back(category.Name);
    } else {
        catalogue.Need(tab._categoryName);
        names.push_back(tab._categoryName);
    }
    std::string failure;
    bool loading = false;
    for (const std::string& name : names) {
        loading = loading || catalogue.StateOf(name) == State::Loading;
        if (catalogue.StateOf(name) == State::Failed && failure.empty()) failure = catalogue.FailureOf(name);
    }
    _tabWaiting = loading || !failure.empty();
    if (!_tabWaiting) return true;
    ShowTabState(loading, loading ? std::string() : failure);
    return false;
}

void HomeScreenManager::ShowTabState(bool loading, const std::string& failure) {
    if (!loading && failure.empty()) _tabWaiting = false;
    if (tabLoadingSpinner) {
        tabLoadingSpinner->SetActive(loading);
        if (loading)
            SpinnerTurner::Add(*tabLoadingSpinner);
        else
            SpinnerTurner::Remove(*tabLoadingSpinner);
    }
    if (tabFailureText) {
        tabFailureText->GetObject().SetActive(!failure.empty());
        tabFailureText->SetText(std::string(TabFailedText));
    }
    if (tabRetryButton) tabRetryButton->GetObject().SetActive(!failure.empty());
    if (!failure.empty()) GetLog().Warning("The open tab's mods could not be loaded: " + failure, &GetObject());
}

void HomeScreenManager::OnCategoryChanged() {
    if (!_tabWaiting || !currentCategoryObj) return;
    if (currentCategoryObj->IsFavorite)
        OpenFavorite(*currentCategoryObj);
    else
        OpenCategoryScrll(*currentCategoryObj);
}

std::shared_ptr<const JsonImgStruct::Content> HomeScreenManager::ReadListingCatalogue() {
    _listingContent = Catalogue();
    return _listingContent;
}

void HomeScreenManager::EndListing(bool scheduleRefresh) {
    ScrollToTop();
    UpdateFaces();
    if (scheduleRefresh) {
        PrefetchOnScreen();
        StartTask(RefreshAfterLayout());
    }
}

// The cards ask for their pictures at the first refresh, once they are started and placed, two
// frames from now; the pictures of those on screen are asked for now, so that the cards find
// them fetched or on their way.
void HomeScreenManager::PrefetchOnScreen() {
    MainManager* main = MainManager::MainInstance();
    LoadsCardManager* loader = main ? main->PictureLoadManager() : nullptr;
    if (!loader) return;
    const auto [first, last] = NearCells(0);
    std::vector<std::pair<std::string, int>> entries;
    for (size_t i = first; i < last && i < _cells.size(); ++i) {
        const Cell& cell = _cells[i];
        if (!cell.entry) continue;
        if (cell.category >= 0)
            entries.emplace_back(_cellCategories[static_cast<size_t>(cell.category)], cell.number);
        else if (CurrentOpenCategory())
            entries.emplace_back(*CurrentOpenCategory(), cell.number);
    }
    loader->Prefetch(entries);
    _prefetched = {first, last};
}

void HomeScreenManager::ReleasePrefetchLeft() {
    const auto [first, last] = _prefetched;
    if (first >= last || (last > _faced.first && first < _faced.second)) return;
    // The region left the viewport's surroundings, as its cards do: what it still waits for
    // would only queue ahead of the pictures of the cards now on screen.
    _prefetched = {0, 0};
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->Prefetch({});
}

void HomeScreenManager::OpenCategoryScrll(CategoryButtonObj& category) {
    BeginListing(category);
    if (!TabReady(category)) return;
    const auto content = ReadListingCatalogue();
    if (!content) return;
    const auto* entries = content->AllData ? content->AllData->Find(*CurrentOpenCategory()) : nullptr;
    if (entries && cardsContent) {
        const int n = static_cast<int>(entries->size());
        // An ad card stands between entries, after every fourth, for as many ads as wait in
        // the queue now; every entry keeps its own card. Each ad card takes its ad only when
        // it comes near the viewport, and shows it (the ad's impression) only once on screen,
        // so a long listing asks the queue for no more ads than it shows.
        NativeAdManager* ads = NativeAdManager::Instance();
        size_t adsToPlace = ads ? ads->ReadyCount() : 0;
        for (int j = 0; j < n; ++j) {
            if (j > 0 && j % AdEvery == 0 && adsToPlace > 0) {
                --adsToPlace;
                CreateAdsCard(nullptr);
            }
            AddEntryCell((*entries)[static_cast<size_t>(j)], j, n);
        }
    }
    EndListing(true);
}

size_t HomeScreenManager::ListEntries(const std::vector<EntryRef>& entries) {
    CleanAllCards();
    ShowTabState(false, {});
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
    std::shared_ptr<const JsonImgStruct::Content> content = ReadListingCatalogue();
    if (content && content->AllData && cardsContent)
        for (const EntryRef& ref : entries) {
            const auto* category = content->AllData->Find(ref.category);
            if (!category || ref.index < 0 || static_cast<size_t>(ref.index) >= category->size()) continue;
            const int n = static_cast<int>(category->size());
            AddCell((*category)[static_cast<size_t>(ref.index)], ref.index, RatingFor(ref.index, n), ref.index < 3,
                    &ref.category);
        }
    EndListing(true);
    return _cells.size();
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

HomeScreenManager::Cell& HomeScreenManager::AddCell(const JsonImgStruct::MainData& mainData, int number, int rating,
                                                    bool isNew, const std::string* category) {
    Cell& cell = _cells.emplace_back();
    cell.entry = &mainData;
    cell.number = number;
    cell.rating = rating;
    cell.isNew = isNew;
    if (category) {
        auto known = std::find(_cellCategories.begin(), _cellCategories.end(), *category);
        if (known == _cellCategories.end()) known = _cellCategories.insert(_cellCategories.end(), *category);
        cell.category = static_cast<int>(known - _cellCategories.begin());
    }
    return cell;
}

void HomeScreenManager::AddEntryCell(const JsonImgStruct::MainData& mainData, int number, int value) {
    AddCell(mainData, number, RatingFor(number, value), number < 3, nullptr);
}

CardLoader* HomeScreenManager::CardAt(size_t index) const {
    if (index >= _cells.size() || !_cells[index].entry) return nullptr;
    engine::Object* object = _cells[index].object.Get();
    return object ? object->GetComponent<CardLoader>() : nullptr;
}

void HomeScreenManager::MakeCellObject(size_t index) {
    Cell& cell = _cells[index];
    if (!cell.entry) {
        // An ad card or its filler: shown again, and placed by this frame's layout.
        if (engine::Object* object = cell.object.Get()) {
            object->SetActive(true);
            for (AdSlot& slot : _adSlots)
                if (slot.cell == index) {
                    slot.shownInFrame = GetEngine().FrameCount();
                    if (slot.filler) slot.filler->SetActive(true);
                }
        }
        return;
    }
    if (cell.object) return;
    CardLoader& card = cardBttnTemplate.Instantiate(*cardsContent);
    if (cardFaceTemplate) card.UsePooledFaces();
    card.loaderPicture.cardIndex = cell.number;
    card.rating = cell.rating;
    card.loaderPicture.rating = cell.rating;
    card.IsNew = cell.isNew;
    // The card knows its category as it is made, so that its heart shows a favourite at once.
    card.loaderPicture.cardCategory =
        cell.category >= 0 ? _cellCategories[static_cast<size_t>(cell.category)] : CurrentOpenCategory().value_or("");
    card.SetMainData(*cell.entry);
    cell.object = &card.GetObject();
    _cardName = card.GetObject().Name();
    if (cardFaceTemplate && _facePool) card.AttachFace(TakeFace());
    _freshCards.emplace_back(card);
}

void HomeScreenManager::ReleaseCellObject(size_t index) {
    Cell& cell = _cells[index];
    engine::Object* object = cell.object.Get();
    if (!object) return;
    if (!cell.entry) {
        object->SetActive(false);
        for (AdSlot& slot : _adSlots)
            if (slot.cell == index && slot.filler) slot.filler->SetActive(false);
        return;
    }
    if (CardLoader* card = object->GetComponent<CardLoader>(); card && card->Face() && _facePool)
        if (CardFace* face = card->DetachFace(*_facePool)) _freeFaces.emplace_back(face);
    GetEngine().Destroy(*object);
    cell.object.Reset();
}

void HomeScreenManager::CreateAdsCard(std::shared_ptr<mobile_ads::NativeAd> nativeAd) {
    NativeAdsPanel& panel = nativeAdsPanel.Instantiate(*cardsContent);
    if (nativeAd) panel.Build(nativeAd);
    _adSlots.push_back({&panel, _cells.size(), std::move(nativeAd), panel.NativeAd() != nullptr});
    _allSpawnedAds.emplace_back(panel.GetObject());
    // Hidden until its cell comes near (UpdateFaces).
    panel.GetObject().SetActive(false);
    _cells.emplace_back().object = &panel.GetObject();
    if (adsFillerPanel) {
        engine::Object& filler = adsFillerPanel.Instantiate(*cardsContent);
        _allSpawnedAds.emplace_back(filler);
        if (engine::ui::layout::IgnoresLayout(filler))
            _adSlots.back().filler = &filler;
        else
            _cells.emplace_back().object = &filler;
        filler.SetActive(false);
    }
}

void HomeScreenManager::OpenFavorite(CategoryButtonObj& categoryPage) {
    BeginListing(categoryPage);
    if (!TabReady(categoryPage)) return;
    const auto content = ReadListingCatalogue();
    if (!content) return;
    if (content->AllData && cardsContent) {
        // The favourites of each category by where their entries stand now (a record with a
        // file path follows its mod, into another category too), the first record of a
        // position winning, so that the listing follows the catalogue's order in one pass over
        // each.
        std::unordered_map<std::string_view, std::map<int, const LikeData*>> liked;
        for (const LikeData& like : FavoriteManager::likedMods)
            if (const auto place = FavoriteManager::CurrentPlace(like, *content))
                liked[*place.category].try_emplace(place.index, &like);

        for (const auto& category : *content->AllData) {
            auto it = liked.find(category.Name);
            if (it == liked.end()) continue;
            const int n = static_cast<int>(category.Entries.size());
            for (const auto& [index, like] : it->second) {
                if (index < 0) continue;
                if (index >= n) break;
                // The names show at once, as on a category's cards.
                AddCell(category.Entries[static_cast<size_t>(index)], index, like->Rating, like->IsNew, &category.Name);
            }
        }
        // A catalogue category itself named "Favorites" follows the liked ones; its cards name
        // their category, so they show their entries like any other.
        if (const auto* own = content->AllData->Find(*CurrentOpenCategory())) {
            const int n = static_cast<int>(own->size());
            for (int j = 0; j < n; ++j)
                AddCell((*own)[static_cast<size_t>(j)], j, RatingFor(j, n), j < 3, &*CurrentOpenCategory());
        }
    }
    // An empty favourites tab says how to fill it.
    if (emptyFavoritesHint) emptyFavoritesHint->SetActive(_cells.empty());
    // The same first refresh as a category's listing: names, pictures and hearts, and cards
    // that open at once.
    EndListing(true);
}

void HomeScreenManager::OpenCtgryCard(const Card& data, CardLoader& card) {
    openCardModEvent.Invoke();
    const auto content = Catalogue();
    if (!content || !content->AllData)
        throw std::out_of_range("The home screen has no catalogue to open the card from");
    const auto& entries = content->AllData->At(data.cardCategory);
    if (data.cardIndex < 0 || static_cast<size_t>(data.cardIndex) >= entries.size())
        throw std::out_of_range("No entry " + std::to_string(data.cardIndex) + " in the category \"" +
                                data.cardCategory + "\"");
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
    _cellCategories.clear();
    _freshCards.clear();
    _adSlots.clear();
    _faced = {0, 0};
    _prefetched = {0, 0};
    if (cardsContent)
        if (auto* layout = cardsContent->GetComponent<engine::ui::GridLayoutGroup>()) {
            layout->cellsBefore = 0;
            layout->cellsAfter = 0;
        }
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

std::pair<size_t, size_t> HomeScreenManager::NearCells(float screens) const {
    const size_t n = _cells.size();
    if (n == 0 || !cardsContent) return {0, 0};
    auto* layout = cardsContent->GetComponent<engine::ui::GridLayoutGroup>();
    engine::Object* viewport = _grid ? _grid->Viewport() : nullptr;
    // Only a grid filled row by row from the top left has rows a division finds; any other
    // arrangement lends views to every card.
    if (!layout || !viewport || layout->reverseArrangement ||
        layout->startCorner != engine::ui::GridCorner::UpperLeft ||
        layout->startAxis != engine::ui::GridAxis::Horizontal ||
        layout->constraint == engine::ui::GridConstraint::FixedRowCount)
        return {0, n};
    const float step = layout->cellSize.y + layout->spacing.y;
    const float across = layout->cellSize.x + layout->spacing.x;
    if (step <= 0 || across <= 0) return {0, n};
    const engine::Rect own = cardsContent->Rect().LocalRect();
    const int columns =
        layout->constraint == engine::ui::GridConstraint::FixedColumnCount
            ? std::max(1, layout->constraintCount)
            : std::max(1, static_cast<int>(std::floor(
                              (own.width - layout->padding.Horizontal() + layout->spacing.x + 0.001f) / across)));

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
    const float margin = (to - from) * screens;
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
    if (!cardsContent) return;
    const auto [first, last] = NearCells();
    const auto [oldFirst, oldLast] = _faced;
    // Those leaving first, so that their views serve those coming.
    for (size_t i = oldFirst; i < oldLast && i < _cells.size(); ++i)
        if (i < first || i >= last) ReleaseCellObject(i);
    _faced = {first, last};
    bool made = false;
    for (size_t i = first; i < last; ++i) {
        if (i >= oldFirst && i < oldLast && _cells[i].object) continue;
        MakeCellObject(i);
        made = true;
    }
    if (!made && first == oldFirst && last == oldLast) return;
    // The grid lays out the near cells' objects in cell order, in the places of their cells.
    size_t sibling = 0;
    for (size_t i = first; i < last; ++i) {
        engine::Object* object = _cells[i].object.Get();
        if (!object) continue;
        object->SetSiblingIndex(sibling++);
        if (!_cells[i].entry)
            for (AdSlot& slot : _adSlots)
                if (slot.cell == i && slot.filler) slot.filler->SetSiblingIndex(sibling++);
    }
    instantiatedCards.clear();
    for (size_t i = first; i < last; ++i)
        if (CardLoader* card = CardAt(i)) instantiatedCards.emplace_back(card);
    if (auto* layout = cardsContent->GetComponent<engine::ui::GridLayoutGroup>()) {
        layout->cellsBefore = static_cast<int>(first);
        layout->cellsAfter = static_cast<int>(_cells.size() - last);
    }
    if (!_freshCards.empty() && !_notingFresh) {
        _notingFresh = true;
        StartTask(NoteFreshCards());
    }
}

void HomeScreenManager::CountAbsentCards(std::map<std::string, int>& seen) const {
    int absent = 0;
    for (size_t i = 0; i < _faced.first && i < _cells.size(); ++i)
        if (_cells[i].entry && !_cells[i].object) ++absent;
    if (absent > 0) seen[_cardName] += absent;
}

void HomeScreenManager::DescribeAbsentCards(std::vector<engine::ui::AbsentChild>& before,
                                            std::vector<engine::ui::AbsentChild>& after) const {
    auto* layout = cardsContent ? cardsContent->GetComponent<engine::ui::GridLayoutGroup>() : nullptr;
    auto describe = [&](size_t i, std::vector<engine::ui::AbsentChild>& out) {
        const Cell& cell = _cells[i];
        if (!cell.entry || cell.object) return;
        engine::ui::AbsentChild& card = out.emplace_back();
        card.name = _cardName;
        if (layout)
            if (auto rect = layout->CellRect(static_cast<int>(i))) card.rect = *rect;
        card.texts = {{"Name", std::string(cell.entry->Name.value_or(""))},
                      {"Description", std::string(cell.entry->Description.value_or(""))}};
    };
    for (size_t i = 0; i < _faced.first && i < _cells.size(); ++i) describe(i, before);
    for (size_t i = _faced.second; i < _cells.size(); ++i) describe(i, after);
}

engine::Task<> HomeScreenManager::NoteFreshCards() {
    // A card made while the scroll view moved is started in the next frame's updates and placed
    // by that frame's layout at the latest.
    co_await engine::WaitFrame{};
    co_await engine::WaitFrame{};
    _notingFresh = false;
    std::vector<engine::Weak<CardLoader>> fresh = std::move(_freshCards);
    _freshCards.clear();
    const engine::Vec2 position = _grid ? _grid->NormalizedPosition() : engine::Vec2{};
    for (auto& weak : fresh)
        if (CardLoader* card = weak.Get(); card && card->UsesPooledFaces() && card->Face())
            engine::RunGuarded(GetLog(), &card->GetObject(), [&] { card->NoteScrolled(position); });
}

void HomeScreenManager::ReturnAllFaces() {
    if (!_facePool) return;
    for (size_t i = _faced.first; i < _faced.second && i < _cells.size(); ++i) {
        CardLoader* card = CardAt(i);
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
        // A hidden card, or one shown in this frame and not yet placed, cannot tell.
        if (!panel || !panel->GetObject().ActiveSelf() || slot.shownInFrame >= GetEngine().FrameCount()) continue;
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
    ReleasePrefetchLeft();
    UpdateAdSlots();
    // Only the cards with views are told; each keeps its own threshold, and one whose picture
    // came on screen or left it refreshes at once.
    std::vector<engine::Weak<CardLoader>> told;
    for (size_t i = _faced.first; i < _faced.second && i < _cells.size(); ++i)
        if (CardLoader* card = CardAt(i)) told.emplace_back(card);
    for (auto& weak : told)
        if (CardLoader* card = weak.Get(); card && card->UsesPooledFaces())
            engine::RunGuarded(GetLog(), &card->GetObject(), [&] { card->NoteScrolled(position); });
}

// The main manager's side of the home screen (app/catalogue/MainManager.h): the catalogue's room
// may not know the home screen, which sits above it.
HomeScreenManager* MainManager::HomeManager() const { return _homeSNManager.Get(); }
void MainManager::SetHomeManager(HomeScreenManager* manager) { _homeSNManager = manager; }
