#include "app/home/HomeScreenManager.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "app/ads/NativeAdManager.h"
#include "app/ads/NativeAdsPanel.h"
#include "app/ads/ShowAdsEveryXActions.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/FavoriteManager.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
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
    SelectCategoryBttns(tab);
    CurrentOpenCategory() = tab._categoryName;
    if (MainManager* main = MainManager::MainInstance())
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->ClearCategoryPictures();
}

void HomeScreenManager::OpenCategoryScrll(CategoryButtonObj& category) {
    BeginListing(category);
    const auto content = Catalogue();
    if (!content) return;
    const auto* entries = content->AllData ? content->AllData->Find(*CurrentOpenCategory()) : nullptr;
    if (entries && cardsContent) {
        const int n = static_cast<int>(entries->size());
        NativeAdManager* ads = NativeAdManager::Instance();
        for (int j = 0; j < n; ++j) {
            if (j % 5 == 4 && ads) {
                if (auto ad = ads->GetNextAd()) {
                    CreateAdsCard(std::move(ad));
                    continue;
                }
            }
            CreateNewCard((*entries)[static_cast<size_t>(j)], j, n);
        }
    }
    ScrollToTop();
    Invoke([this] { TriggerRefreshEvent(); }, FirstRefreshDelay);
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
    panel.Build(std::move(nativeAd));
    _allSpawnedAds.emplace_back(panel.GetObject());
    if (adsFillerPanel) _allSpawnedAds.emplace_back(adsFillerPanel.Instantiate(*cardsContent));
}

void HomeScreenManager::OpenFavorite(CategoryButtonObj& categoryPage) {
    BeginListing(categoryPage);
    const auto content = Catalogue();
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
                card.rating = like->Rating;
                card.loaderPicture.cardIndex = index;
                card.loaderPicture.cardCategory = *like->Category;
                card.IsNew = like->IsNew;
                instantiatedCards.emplace_back(card);
            }
        }
        if (const auto* own = content->AllData->Find(*CurrentOpenCategory())) {
            const int n = static_cast<int>(own->size());
            for (int j = 0; j < n; ++j) instantiatedCards.emplace_back(CreatePlainCard(j, n));
        }
    }
    ScrollToTop();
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

void HomeScreenManager::TriggerRefreshEvent() { openCategoryEvent.Invoke(); }

void HomeScreenManager::CleanAllCards() {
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
