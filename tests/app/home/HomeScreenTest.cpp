#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureJobs.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/MainManager.h"
#include "app/ads/NativeAdManager.h"
#include "app/ads/NativeAdsPanel.h"
#include "app/home/CardFace.h"
#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/home/LikeButton.h"
#include "app/home/SpinnerTurner.h"
#include "app/home/RectTransformExt.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/MainScene.h"
#include "app/scenes/LoadingScene.h"
#include "engine/core/Object.h"
#include "engine/runtime/ScriptRunner.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/app/home/HomeTestKit.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

namespace {

engine::RuntimeOptions NoDrawing() {
    engine::RuntimeOptions options;
    options.noGraphics = true;
    return options;
}

}  // namespace

// The main scene as the app builds it, against the storage emulator.
class HomeScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<TestRuntime> t;
    std::unique_ptr<Storage> storage;
    fs::path root;

    void SetUp() override {
        // The tests decide where ads stand; the app's own ad network stays out.
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        t = std::make_unique<TestRuntime>(NoDrawing());
        storage = std::make_unique<Storage>(t->folders.root);
    }
    void TearDown() override {
        FavoriteManager::likedMods.clear();
        ResetDownloadStatics();
        t->runtime.reset();
    }
    engine::Engine& Engine() { return t->Engine(); }

    // Starts the main scene and waits until the home screen has built its first listing.
    void Start(const std::vector<TestCategory>& categories) {
        storage->WriteCatalogue(categories);
        StartAgain();
    }
    void StartAgain() {
        storage->PointAt(t->runtime->GetSettings());
        Engine().AddScene(MainSceneIndex, "Main", BuildMainScene);
        Engine().LoadScene(MainSceneIndex);
        ASSERT_TRUE(t->RunUntil([&] { return Home() && Home()->HasStarted(); }, NetworkGameSeconds));
        Engine().StepFrames(6);  // the first refresh comes 0.05 s after the listing
    }
    // A second start of the app over the same data folder.
    void Restart() {
        engine::RuntimeOptions options = NoDrawing();
        options.manualClock = true;
        options.headless = true;
        options.dataDir = t->folders.data.string();
        options.installDir = t->folders.install.string();
        t->runtime.reset();
        ResetDownloadStatics();
        HomeScreenManager::CurrentOpenCategory().reset();
        t->runtime = std::make_unique<engine::Runtime>(options);
        t->runtime->GetEngine().GetLog().AddSink(t->capture);
        StartAgain();
    }

    HomeScreenManager* Home() {
        MainManager* main = MainManager::MainInstance();
        return main ? main->HomeManager() : nullptr;
    }
    LoadsCardManager& Loader() { return *MainManager::MainInstance()->PictureLoadManager(); }
    // A picture of the entry, not the placeholder.
    bool ShowsPicture(const Card& card) { return card.HasPicture() && !Loader().ShowsPlaceholder(*card.cardImg); }
    std::vector<CategoryButtonObj*> Tabs() {
        std::vector<CategoryButtonObj*> tabs;
        for (engine::Object* child : Home()->categoriesContent->Children())
            if (auto* tab = child->GetComponent<CategoryButtonObj>()) tabs.push_back(tab);
        return tabs;
    }
    std::vector<std::string> TabLabels() {
        std::vector<std::string> labels;
        for (CategoryButtonObj* tab : Tabs()) labels.push_back(tab->_catLabel->GetText());
        return labels;
    }
    CategoryButtonObj& Tab(const std::string& name) {
        for (CategoryButtonObj* tab : Tabs())
            if (tab->_categoryName == name) return *tab;
        throw std::out_of_range(name);
    }
    std::vector<CardLoader*> Cards() {
        std::vector<CardLoader*> cards;
        for (auto& card : Home()->instantiatedCards)
            if (card) cards.push_back(card.Get());
        return cards;
    }
    engine::ui::ScrollRect& Grid() { return *Cards().front()->scrllRectRef; }
    // A card far from the screen has no views to be seen with.
    bool Visible(CardLoader& card) {
        return card.loaderPicture.cardImg && RectTransformExt::IsAnyCrnrVisible(card.loaderPicture.cardImg->GetObject(),
                                                                                engine::ui::Camera::Main(Engine()));
    }
    bool RunUntilVisibleCardsHavePictures() {
        return t->RunUntil(
            [&] {
                for (CardLoader* card : Cards())
                    if (Visible(*card) && !ShowsPicture(card->loaderPicture)) return false;
                return true;
            },
            NetworkGameSeconds);
    }
    // Scrolls the grid so that its content stands `y` units above its start, as a drag that holds
    // still before it lets go would: no movement is left behind. Without the stop, the velocity of
    // an elastic return from past the end carried the content on after the next jump, so cards
    // slid off screen while the test waited for pictures.
    void ScrollTo(float y) {
        Home()->cardsContent->Rect().anchoredPosition.y = y;
        Grid().StopMovement();
        Engine().StepFrames(2);
    }
};

TEST_F(HomeScreenTest, TabsReadFavoritesThenCategoriesInDocumentOrderWithTheFirstOpenAndBold) {
    Start({{"Zebra", Entries("Zebra", 3)}, {"Apple", Entries("Apple", 2)}, {"Mid", Entries("Mid", 1)}});
    EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Favorites", "Zebra", "Apple", "Mid"}));
    EXPECT_TRUE(Tab("Favorites").IsFavorite);
    EXPECT_FALSE(Tab("Zebra").IsFavorite);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Zebra");
    EXPECT_EQ(Home()->currentCategoryObj.Get(), &Tab("Zebra"));
    for (CategoryButtonObj* tab : Tabs())
        EXPECT_EQ(tab->_catLabel->GetFontStyle(),
                  tab->_categoryName == "Zebra" ? engine::ui::FontStyle::Bold : engine::ui::FontStyle::Normal)
            << tab->_categoryName;
    EXPECT_EQ(Cards().size(), 3u);

    // Pressing another tab moves the bold type with it.
    Tab("Apple")._catButton->Click();
    EXPECT_EQ(Tab("Apple")._catLabel->GetFontStyle(), engine::ui::FontStyle::Bold);
    EXPECT_EQ(Tab("Zebra")._catLabel->GetFontStyle(), engine::ui::FontStyle::Normal);
    EXPECT_EQ(Cards().size(), 2u);
}

TEST_F(HomeScreenTest, VisibleCardsShowTheirOwnEntrysPictureTextsBadgeAndRating) {
    Start({{"Cars", Entries("Cars", 10)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    auto cards = Cards();
    ASSERT_EQ(cards.size(), 10u);
    int visible = 0;
    for (size_t j = 0; j < cards.size(); ++j) {
        SCOPED_TRACE(j);
        CardLoader& card = *cards[j];
        EXPECT_EQ(card.loaderPicture.cardIndex, static_cast<int>(j));
        EXPECT_EQ(card._cardName->GetText(), "Cars " + std::to_string(j));
        EXPECT_EQ(card._cardDescription->GetText(), "About Cars " + std::to_string(j));
        EXPECT_EQ(card.newBadge->ActiveSelf(), j < 3);
        EXPECT_EQ(card.ratingImage->GetSprite()->name, j < 3 ? "rating-2" : (j < 9 ? "rating-1" : "rating-0"));
        if (!Visible(card)) {
            EXPECT_FALSE(card.loaderPicture.HasPicture());
            continue;
        }
        ++visible;
        EXPECT_EQ(card.loaderPicture.cardCategory, "Cars");
        engine::gfx::Texture* texture = card.loaderPicture.cardImg->GetTexture();
        ASSERT_NE(texture, nullptr);
        // The served picture, decoded: its size and its pixels.
        auto served = storage->Read("pictures/Cars/" + std::to_string(j) + ".png");
        auto& store = t->runtime->GetTextures();
        engine::gfx::TextureRef expected = store.CreateFromEncoded(served);
        EXPECT_EQ(texture->Width(), expected->Width());
        EXPECT_EQ(texture->Height(), 10 + static_cast<int>(j));
        EXPECT_TRUE(std::equal(texture->Bytes().begin(), texture->Bytes().end(), expected->Bytes().begin(),
                               expected->Bytes().end()));
        expected->Destroy();
    }
    EXPECT_EQ(visible, 6);  // three rows of two on the reference screen
    EXPECT_EQ(Loader().temporaryCacheTextures.size(), 6u);
    // The loading indicators go once the pictures are in.
    Engine().RunFor(0.2);
    for (CardLoader* card : cards) EXPECT_EQ(card->loadingImage->ActiveSelf(), !card->loaderPicture.HasPicture());
}

// A card's loading indicator goes in the frame that shows its picture, never over it.
TEST_F(HomeScreenTest, TheIndicatorGoesInTheFrameThePictureIsShown) {
    Start({{"Cars", Entries("Cars", 10)}});
    int shown = 0;
    auto check = [&] {
        shown = 0;
        for (CardLoader* card : Cards()) {
            if (!card->loaderPicture.HasPicture()) continue;
            ++shown;
            EXPECT_FALSE(card->loadingImage->ActiveSelf()) << "card " << card->loaderPicture.cardIndex;
        }
        return shown == 6 || ::testing::Test::HasFailure();
    };
    ASSERT_TRUE(t->RunUntil(check, NetworkGameSeconds));
    EXPECT_EQ(shown, 6);
}

// Through an outage on the pictures the spinners stop once nothing loads any more, and when
// the service answers again the cards on screen get their pictures with no scroll.
TEST_F(HomeScreenTest, PicturesFailedInAnOutageArriveWhenTheServiceIsBackWithNoScroll) {
    storage->AddFault({{"match", "/pictures/*"}, {"status", 503}});
    Start({{"Cars", Entries("Cars", 10)}});
    auto stopped = [&] {
        if (SpinnerTurner::TurningCount() != 0) return false;
        for (CardLoader* card : Cards())
            if (Visible(*card) && card->loadingImage->ActiveSelf()) return false;
        return true;
    };
    ASSERT_TRUE(t->RunUntil(stopped, NetworkGameSeconds));
    // Each shows the placeholder meanwhile, and can open.
    for (CardLoader* card : Cards()) EXPECT_FALSE(ShowsPicture(card->loaderPicture));
    for (CardLoader* card : Cards())
        if (Visible(*card)) EXPECT_TRUE(Loader().ShowsPlaceholder(*card->loaderPicture.cardImg));
    storage->ClearFaults();
    const float y = Home()->cardsContent->Rect().anchoredPosition.y;
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_EQ(Home()->cardsContent->Rect().anchoredPosition.y, y);
}

TEST_F(HomeScreenTest, ScrollingLoadsCardsComingOnScreenAndReleasesThoseLeavingIt) {
    Start({{"Cars", Entries("Cars", 40)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    auto& store = t->runtime->GetTextures();
    for (float y : {450.f, 900.f, 1800.f, 2700.f, 3600.f, 4500.f, 1000.f}) {
        SCOPED_TRACE(y);
        ScrollTo(y);
        ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
        size_t visible = 0;
        for (CardLoader* card : Cards()) {
            if (Visible(*card))
                ++visible;
            else
                EXPECT_FALSE(card->loaderPicture.HasPicture()) << card->loaderPicture.cardIndex;
        }
        EXPECT_GE(visible, 4u);
        EXPECT_LE(visible, 8u);
        // Every loaded texture belongs to a card on screen.
        EXPECT_EQ(Loader().temporaryCacheTextures.size(), visible);
        store.FreeDestroyed();
    }
    // Each picture came from the service once; coming back on screen it came from the cache.
    nlohmann::json stats = storage->Stats();
    for (const auto& [path, count] : stats["requests"].items()) {
        if (path.rfind("/pictures/", 0) == 0) {
            EXPECT_EQ(count.get<int>(), 1) << path;
        }
    }
}

TEST_F(HomeScreenTest, ASecondStartRequestsNoPictureThatIsCached) {
    Start({{"Cars", Entries("Cars", 8)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    const int first = storage->RequestsUnder("/pictures/");
    EXPECT_EQ(first, 6);
    Restart();
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_EQ(Loader().temporaryCacheTextures.size(), 6u);
    EXPECT_EQ(storage->RequestsUnder("/pictures/"), first);
}

// A listing asks for its first screen's pictures as it is made, before its cards are placed,
// and the cards take what that brings: a picture fetched before its card existed shows from the
// memory it was decoded into, not from the cache, and nothing is asked for twice.
TEST_F(HomeScreenTest, AListingAsksForItsFirstScreensPicturesAsItIsMadeAndOnlyOnce) {
    Start({{"Cars", Entries("Cars", 10)}, {"Maps", Entries("Maps", 10)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    Loader().Prefetch({{"Maps", 1}});
    ASSERT_TRUE(t->RunUntil([&] { return Loader().DownloadsInProgress() == 0; }, NetworkGameSeconds));
    fs::remove(t->folders.data / PictureKey::CacheFileName("pictures/Maps/1.png"));

    Home()->OpenCategoryScrll(Tab("Maps"));
    EXPECT_EQ(Loader().DownloadsInProgress(), 5u);  // the rest of the screen, before any frame
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_EQ(storage->RequestsUnder("/pictures/Maps/"), 6);
    int shown = 0;
    for (CardLoader* card : Cards()) {
        if (!Visible(*card)) continue;
        ++shown;
        EXPECT_EQ(card->loaderPicture.cardImg->GetTexture()->Height(), 10 + card->loaderPicture.cardIndex);
    }
    EXPECT_EQ(shown, 6);
}

TEST_F(HomeScreenTest, RatingsFollowThePositionInTheCategory) {
    Start({{"Ten", Entries("Ten", 10)}, {"Big", Entries("Big", 200)}});
    std::vector<int> ten;
    for (CardLoader* card : Cards()) ten.push_back(card->rating);
    EXPECT_EQ(ten, (std::vector<int>{2, 2, 2, 1, 1, 1, 1, 1, 1, 0}));

    Home()->OpenCategoryScrll(Tab("Big"));
    ASSERT_EQ(Home()->CellCount(), 200u);
    // Only the cards near the screen exist: each case scrolls to its row.
    const auto& layout = *Home()->cardsContent->GetComponent<engine::ui::GridLayoutGroup>();
    struct Case {
        int position, rating;
    };
    for (Case c : {Case{2, 2}, Case{3, 1}, Case{177, 1}, Case{178, 1}, Case{179, 0}, Case{199, 0}}) {
        ScrollTo(static_cast<float>(c.position / 2) * (layout.cellSize.y + layout.spacing.y));
        CardLoader* card = nullptr;
        for (CardLoader* near : Cards())
            if (near->loaderPicture.cardIndex == c.position) card = near;
        ASSERT_NE(card, nullptr) << c.position;
        EXPECT_EQ(card->rating, c.rating) << c.position;
        EXPECT_EQ(card->IsNew, c.position < 3) << c.position;
    }
}

TEST_F(HomeScreenTest, ATabWithNoMatchingCategoryLeavesTheGridEmpty) {
    Start({{"Cars", Entries("Cars", 3)}});
    CategoryButtonObj& stray = Home()->categoryBttnTemplate.Instantiate(*Home()->categoriesContent);
    stray._categoryName = "cars";  // names compare exactly
    Home()->OpenCategoryScrll(stray);
    Engine().StepFrames(6);
    EXPECT_TRUE(Cards().empty());
    EXPECT_EQ(Home()->cardsContent->ChildCount(), 0u);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "cars");
}

TEST_F(HomeScreenTest, PressingTheOpenTabAgainRebuildsTheListingAtTheTop) {
    Start({{"Cars", Entries("Cars", 20)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    ScrollTo(2000);
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    std::vector<engine::Weak<CardLoader>> before = Home()->instantiatedCards;
    Tab("Cars")._catButton->Click();
    for (auto& card : before) EXPECT_FALSE(card);
    EXPECT_EQ(Home()->CellCount(), 20u);
    EXPECT_EQ(Home()->cardsContent->Rect().anchoredPosition.y, 0);
    EXPECT_TRUE(Loader().temporaryCacheTextures.empty());
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_TRUE(Cards()[0]->loaderPicture.HasPicture());
}

TEST_F(HomeScreenTest, ScrollingRefreshesACardOnlyPastItsThreshold) {
    Start({{"Cars", Entries("Cars", 4)}});
    CardLoader& card = *Cards()[0];
    card.lastYHeight = 0;
    auto& content = Home()->cardsContent->Rect();
    content.anchoredPosition.y = 400;
    EXPECT_FALSE(card.IsScrollRefreshTime());
    EXPECT_EQ(card.lastYHeight, 0);
    content.anchoredPosition.y = -400;
    EXPECT_FALSE(card.IsScrollRefreshTime());
    content.anchoredPosition.y = 400.5f;
    EXPECT_TRUE(card.IsScrollRefreshTime());
    EXPECT_EQ(card.lastYHeight, 400.5f);
    content.anchoredPosition.y = 800;
    EXPECT_FALSE(card.IsScrollRefreshTime());
    content.anchoredPosition.y = 0;
    EXPECT_TRUE(card.IsScrollRefreshTime());
}

TEST_F(HomeScreenTest, ACardLargerThanTheScreenWithNoCornerOnItIsNotVisibleAndLosesItsPicture) {
    Start({{"Cars", Entries("Cars", 4)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    CardLoader& card = *Cards()[0];
    ASSERT_TRUE(card.loaderPicture.HasPicture());
    auto& picture = card.loaderPicture.cardImg->GetObject().Rect();
    picture.sizeDelta = {4000, 4000};
    Engine().StepFrames(1);
    EXPECT_FALSE(Visible(card));
    card.RefreshVisibles();
    EXPECT_FALSE(card.loaderPicture.HasPicture());
    EXPECT_EQ(Loader().temporaryCacheTextures.size(), 3u);
}

// A card opens at a tap whether its picture is there or not: the entry is reachable during an
// outage or on a slow link.
TEST_F(HomeScreenTest, ATapBeforeThePictureArrivesOpensTheEntry) {
    storage->AddFault({{"match", "/pictures/Cars/0.png"}, {"delay_ms", 800}, {"count", 1}});
    Start({{"Cars", Entries("Cars", 4)}});
    int opened = 0;
    Home()->openCardModEvent.AddListener([&] { ++opened; });
    ItemScreen::openedCard.reset();
    CardLoader& card = *Cards()[0];
    ASSERT_FALSE(card.loaderPicture.HasPicture());
    card.cardLoaderButton->Click();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(ItemScreen::openedCard);
    EXPECT_EQ(ItemScreen::openedCard->cardCategory, "Cars");
    EXPECT_EQ(ItemScreen::openedCard->cardIndex, 0);
    EXPECT_EQ(ItemScreen::openedCard->rating, 2);
    ASSERT_TRUE(Home()->itemScreen);
    EXPECT_TRUE(
        t->RunUntil([&] { return Home()->itemScreen->itemScreenTitle->GetText() == "Cars 0"; }, NetworkGameSeconds));
    // The picture arrives on the detail screen once its download is done.
    EXPECT_TRUE(t->RunUntil([&] { return ShowsPicture(Card(Home()->itemScreen->itemScreenIcon.Get(), "", 0, "")); },
                            NetworkGameSeconds));
}

// The catalogue file gone under the running app (its data folder deleted, say): the run goes
// on with the catalogue it read, so the cards fetch their pictures again with no wait.
TEST_F(HomeScreenTest, WithTheCatalogueFileGoneCardsLoadFromTheRunsCatalogue) {
    Start({{"Cars", Entries("Cars", 4)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    Loader().ClearCategoryPictures();
    for (const auto& entry : fs::directory_iterator(t->folders.data)) fs::remove_all(entry.path());
    const size_t before = JsonDropBoxDownload::gotJsonEvent().ListenerCount();
    Home()->TriggerRefreshEvent();
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_EQ(JsonDropBoxDownload::gotJsonEvent().ListenerCount(), before);
}

// With no catalogue in the data folder (and none to download) the home screen is shown by hand:
// it makes no tab. A tab opened while the local file cannot be read stops at the read, with the
// grid emptied, the tab selected and named open, the error logged, and no refresh scheduled.
TEST_F(HomeScreenTest, WithoutAUsableCatalogueNoTabIsMadeAndAnOpenedTabStopsAtTheRead) {
    storage->PointAt(t->runtime->GetSettings());
    Engine().AddScene(MainSceneIndex, "Main", BuildMainScene);
    Engine().LoadScene(MainSceneIndex);
    ASSERT_TRUE(t->RunUntil([&] { return Home() != nullptr; }));
    for (engine::Object* object = &Home()->GetObject(); object; object = object->Parent()) object->SetActive(true);
    ASSERT_TRUE(t->RunUntil([&] { return Home()->HasStarted(); }));
    Engine().StepFrames(6);
    EXPECT_TRUE(Tabs().empty());
    EXPECT_TRUE(Cards().empty());

    t->folders.WriteDataFile("QuillJsonFile", R"({"Cars": [{"Name": )");
    CategoryButtonObj& tab = Home()->categoryBttnTemplate.Instantiate(*Home()->categoriesContent);
    tab._categoryName = "Cars";
    int refreshes = 0;
    Home()->openCategoryEvent.AddListener([&] { ++refreshes; });
    const size_t errors = t->capture->Count(engine::LogLevel::Error);
    Home()->OpenCategoryScrll(tab);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Cars");
    EXPECT_EQ(Home()->currentCategoryObj.Get(), &tab);
    EXPECT_EQ(t->capture->Count(engine::LogLevel::Error), errors + 1);
    Engine().RunFor(1);
    EXPECT_TRUE(Cards().empty());
    EXPECT_TRUE(Home()->cardsContent->Children().empty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(HomeScreenTest, RepeatedRefreshesWhilePicturesDownloadKeepOneIndicatorRoutineACard) {
    storage->AddFault({{"match", "/pictures/*"}, {"delay_ms", 2000}});
    Start({{"Cars", Entries("Cars", 4)}});
    for (CardLoader* card : Cards()) EXPECT_TRUE(card->IsLoadingAnimRunning());
    // Finished chains go at the end of their frame.
    Engine().StepFrames(1);
    const size_t chains = Engine().GetScheduler().LiveChainCount();
    for (int pass = 0; pass < 5; ++pass) Home()->TriggerRefreshEvent();
    Engine().StepFrames(1);
    EXPECT_EQ(Engine().GetScheduler().LiveChainCount(), chains);
    EXPECT_EQ(Loader().DownloadsInProgress(), 4u);
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    Engine().RunFor(0.2);
    for (CardLoader* card : Cards()) {
        EXPECT_FALSE(card->IsLoadingAnimRunning());
        EXPECT_FALSE(card->loadingImage->ActiveSelf());
    }
    EXPECT_EQ(storage->RequestsUnder("/pictures/"), 4);
    EXPECT_EQ(Loader().temporaryCacheTextures.size(), 4u);
}

TEST_F(HomeScreenTest, TheFavoritesListingFollowsTheCatalogueOrderAndShowsEachEntryOnce) {
    Start({{"Cars", Entries("Cars", 5)}, {"Maps", Entries("Maps", 3)}, {"Favorites", Entries("Favorites", 2)}});
    FavoriteManager::likedMods = {
        LikeData(2, "Maps", 1, false),  LikeData(4, "Cars", 1, false),
        LikeData(0, "Cars", 2, true),   LikeData(2, "Maps", 0, false),  // the same entry again
        LikeData(9, "Cars", 1, false),                                  // past the category's end
        LikeData(0, "Boats", 1, false),                                 // no such category
        LikeData(1, "", 1, false),                                      // liked before its category was known
    };
    Tab("Favorites")._catButton->Click();
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Favorites");
    EXPECT_EQ(Tab("Favorites")._catLabel->GetFontStyle(), engine::ui::FontStyle::Bold);
    std::vector<std::pair<std::string, int>> listed;
    for (CardLoader* card : Cards())
        listed.emplace_back(card->loaderPicture.cardCategory, card->loaderPicture.cardIndex);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{
                          {"Cars", 0}, {"Cars", 4}, {"Maps", 2}, {"Favorites", 0}, {"Favorites", 1}}));
    auto cards = Cards();
    EXPECT_TRUE(cards[0]->IsNew);
    EXPECT_EQ(cards[0]->rating, 2);
    EXPECT_FALSE(cards[1]->IsNew);
    EXPECT_EQ(cards[2]->rating, 1);  // the first record of the entry
    // The names show at once, and the first refresh brings the pictures and hearts as on a
    // category's listing; a card then opens its own entry.
    EXPECT_EQ(cards[1]->_cardName->GetText(), "Cars 4");
    EXPECT_EQ(cards[3]->_cardName->GetText(), "Favorites 0");
    ASSERT_TRUE(t->RunUntil([&] { return cards[3]->loaderPicture.HasPicture(); }, NetworkGameSeconds));
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_EQ(cards[0]->loaderPicture.cardImg->GetTexture()->Height(), 10);  // Cars 0
    EXPECT_EQ(cards[3]->loaderPicture.cardImg->GetTexture()->Width(), 22);   // the third category
    EXPECT_EQ(cards[2]->like->GetObject().GetComponent<engine::ui::Image>()->GetSprite()->name, "heart-filled");
    ItemScreen::openedCard.reset();
    cards[1]->cardLoaderButton->Click();
    ASSERT_TRUE(ItemScreen::openedCard);
    EXPECT_EQ(ItemScreen::openedCard->cardCategory, "Cars");
    EXPECT_EQ(ItemScreen::openedCard->cardIndex, 4);
}

TEST_F(HomeScreenTest, NativeAdCardsStandAfterEveryFourthEntryWhileTheQueueHasAds) {
    ScriptedAds ads(Engine());  // the scene's ad controllers take the scripted network
    Start({{"Cars", Entries("Cars", 12)}});
    // The grid's objects in order, those near the viewport: the beginning of the listing here.
    auto listing = [&] {
        std::vector<std::string> names;
        for (engine::Object* child : Home()->cardsContent->Children()) {
            if (!child->ActiveSelf()) continue;
            if (auto* card = child->GetComponent<CardLoader>())
                names.push_back(std::to_string(card->loaderPicture.cardIndex));
            else
                names.push_back(child->Name());
        }
        return names;
    };
    auto begins = [&](std::vector<std::string> whole) {
        const std::vector<std::string> near = listing();
        EXPECT_GE(near.size(), 10u);
        if (near.size() < whole.size()) whole.resize(near.size());
        return near == whole;
    };
    // No ad loaded yet: every entry has its cell.
    EXPECT_TRUE(begins({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}))
        << testing::PrintToString(listing());

    ads.network.Fill(mobile_ads::AdFormat::Native, 1);
    Engine().StepFrames(1);
    Tab("Cars")._catButton->Click();
    EXPECT_TRUE(begins({"0", "1", "2", "3", "AdCard", "AdFiller", "4", "5", "6", "7", "8", "9", "10", "11"}))
        << testing::PrintToString(listing());

    ads.network.Fill(mobile_ads::AdFormat::Native, 4);
    Engine().StepFrames(1);
    Tab("Cars")._catButton->Click();
    EXPECT_TRUE(begins({"0", "1", "2", "3", "AdCard", "AdFiller", "4", "5", "6", "7", "AdCard", "AdFiller", "8", "9"}))
        << testing::PrintToString(listing());
    EXPECT_EQ(Home()->SpawnedAds().size(), 4u) << "no ad card after the last entry";
    EXPECT_EQ(Home()->CellCount(), 14u) << "twelve entries and two ad cards; the fillers take no cell";
    // Each entry card still shows its own entry after the ads.
    EXPECT_EQ(Cards()[4]->_cardName->GetText(), "Cars 4");
    // The ad card is one whole cell and its filler takes none: the card after it stands
    // beside it, so no cell is left empty.
    Engine().StepFrames(2);
    auto* ad = Home()->SpawnedAds()[0]->GetComponent<NativeAdsPanel>();
    ASSERT_NE(ad, nullptr);
    const engine::Rect adCell = ad->GetObject().Rect().WorldBounds();
    const engine::Rect next = Cards()[4]->GetObject().Rect().WorldBounds();
    EXPECT_EQ(adCell.y, next.y);
    EXPECT_EQ(adCell.width, next.width);
    EXPECT_GT(next.x, adCell.x);
}

// Every entry of a tab keeps its card, whatever the ads: an ad card stands between entries,
// after every fourth, and the scripted user's dump lists the entries' cards in listing order.
TEST_F(HomeScreenTest, AdCardsStandBetweenEntriesAndTheDumpListsEveryEntryOfTheTab) {
    ScriptedAds ads(Engine());
    ads.network.SetAutoAnswer(mobile_ads::ScriptedAdNetwork::Answer::Fill);
    struct Case {
        std::string tab;
        int entries;
        // The first cells in grid order that have their objects: entries by position, "ad" for
        // an ad card.
        std::vector<std::string> near;
    };
    const std::vector<Case> cases = {
        {"Four", 4, {"0", "1", "2", "3"}},
        {"Five", 5, {"0", "1", "2", "3", "ad", "4"}},
        {"Six", 6, {"0", "1", "2", "3", "ad", "4", "5"}},
        {"Nine", 9, {"0", "1", "2", "3", "ad", "4", "5", "6", "7", "ad"}},
        {"Long", 300, {"0", "1", "2", "3", "ad", "4", "5", "6", "7", "ad"}},
    };
    std::vector<TestCategory> categories;
    for (const Case& c : cases) categories.push_back({c.tab, Entries(c.tab, c.entries)});
    Start(categories);
    ads.network.Fill(mobile_ads::AdFormat::Native, ads.network.PendingCount(mobile_ads::AdFormat::Native));
    Engine().StepFrames(2);
    ASSERT_GE(NativeAdManager::Instance()->ReadyCount(), 11u);

    const fs::path out = t->folders.root / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        const fs::path file = out / (c.tab + ".json");
        engine::ScriptRunner runner(*t->runtime, "tap text \"" + c.tab + "\"\nwait 0.2\ndump " + file.string() + "\n");
        ASSERT_TRUE(t->RunUntil([&] { return !runner.AfterFrame(); }, NetworkGameSeconds));
        ASSERT_FALSE(runner.Failed()) << runner.Error();
        std::ifstream in(file);
        const auto dump = nlohmann::json::parse(in);
        // The grid's own children: entry cards (their names), ad cards, the ad cards' fillers.
        const std::string content = "AllUI/Grid/Content/";
        std::vector<std::string> names, near;
        std::string lastCard;
        for (const auto& node : dump["objects"]) {
            const std::string path = node["path"];
            if (!path.starts_with(content)) continue;
            const std::string rest = path.substr(content.size());
            if (rest.find('/') == std::string::npos) {
                if (rest.starts_with("Card"))
                    lastCard = path;
                else if (rest.starts_with("AdCard") && node["visible"])
                    near.push_back("ad");
            } else if (!lastCard.empty() && path == lastCard + "/Name") {
                names.push_back(node["text"]);
                const std::string name = node["text"];
                if (!node.value("absent", false) && node["visible"] && near.size() < c.near.size())
                    near.push_back(name.substr(c.tab.size() + 1));
                lastCard.clear();
            }
        }
        std::vector<std::string> expected;
        for (int j = 0; j < c.entries; ++j) expected.push_back(c.tab + " " + std::to_string(j));
        EXPECT_EQ(names, expected) << "every entry has its card, in listing order";
        if (near.size() > c.near.size()) near.resize(c.near.size());
        EXPECT_EQ(near, c.near);
    }
}

TEST_F(HomeScreenTest, ARefreshTouchesOnlyCardsThatNeedItAndKeepsAHiddenIndicatorHidden) {
    Start({{"Cars", Entries("Cars", 20)}});
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    Engine().RunFor(0.2);
    CardLoader& shown = *Cards()[0];
    ASSERT_TRUE(shown.loaderPicture.HasPicture());
    ASSERT_FALSE(shown.loadingImage->ActiveSelf());
    int shownRefreshes = 0;
    shown.OnRefresh.push_back([&] { ++shownRefreshes; });
    // A card far below has no object to tell.
    EXPECT_LT(Cards().size(), 20u);
    EXPECT_NE(Cards().back()->loaderPicture.cardIndex, 19);

    // On screen with its picture: nothing happens.
    Home()->TriggerRefreshEvent();
    EXPECT_EQ(shownRefreshes, 0);
    EXPECT_FALSE(shown.IsLoadingAnimRunning());

    // Scrolled off by less than a screen: its picture goes, its badge and callbacks are
    // refreshed, the indicator stays hidden.
    ScrollTo(1400);
    ASSERT_NE(shown.Face(), nullptr);
    EXPECT_FALSE(shown.loaderPicture.HasPicture());
    EXPECT_EQ(shownRefreshes, 1);
    EXPECT_TRUE(shown.newBadge->ActiveSelf());
    EXPECT_FALSE(shown.loadingImage->ActiveSelf());
    EXPECT_FALSE(shown.IsLoadingAnimRunning());
    // Far off, the card goes (its views back to the pool); back near, the entry has a new one
    // that loads nothing while off screen.
    engine::Weak<CardLoader> gone = &shown;
    ScrollTo(3400);
    EXPECT_FALSE(gone);
    ScrollTo(1400);
    CardLoader& again = *Cards().front();
    ASSERT_EQ(again.loaderPicture.cardIndex, 0);
    ASSERT_NE(again.Face(), nullptr);
    EXPECT_FALSE(again.loaderPicture.HasPicture());
    EXPECT_FALSE(again.IsLoadingAnimRunning());
    EXPECT_TRUE(again.newBadge->ActiveSelf());
}

namespace {

// Whether every card on screen shows its own entry: its name, and the served picture, whose
// height tells the position (10 + position). Returns the cards it looked at.
int ExpectOnScreenCardsShowTheirOwnEntry(const std::vector<CardLoader*>& cards, const std::string& prefix,
                                         const std::function<bool(CardLoader&)>& visible) {
    int seen = 0;
    for (CardLoader* card : cards) {
        if (!visible(*card)) continue;
        ++seen;
        const int j = card->loaderPicture.cardIndex;
        EXPECT_EQ(card->_cardName->GetText(), prefix + " " + std::to_string(j));
        engine::gfx::Texture* texture = card->loaderPicture.cardImg->GetTexture();
        if (texture) EXPECT_EQ(texture->Height(), 10 + j) << "card " << j << " shows another entry's picture";
    }
    return seen;
}

}  // namespace

TEST_F(HomeScreenTest, ALongListingLendsViewsOnlyNearTheViewportAndCardsShowTheirOwnEntryWhileScrolling) {
    Start({{"Cars", Entries("Cars", 120)}});
    ASSERT_EQ(Home()->CellCount(), 120u);
    // The content is as tall as the whole listing, though only the cards near the viewport exist.
    Engine().StepFrames(1);
    const auto& layout = *Home()->cardsContent->GetComponent<engine::ui::GridLayoutGroup>();
    EXPECT_GE(Home()->cardsContent->Rect().Size().y, 60 * (layout.cellSize.y + layout.spacing.y));

    size_t mostFaces = 0;
    for (float y : {0.f, 700.f, 2600.f, 9000.f, 20000.f, 26000.f, 12000.f, 300.f}) {
        SCOPED_TRACE(y);
        ScrollTo(y);
        ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
        const auto cards = Cards();
        const auto [first, last] = Home()->FacedCells();
        // The cards are those of the near cells, in listing order, each with its views and its
        // own laid-out cell, and nothing else is in the grid.
        ASSERT_EQ(cards.size(), last - first);
        EXPECT_EQ(Home()->cardsContent->ChildCount(), cards.size());
        for (size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i]->loaderPicture.cardIndex, static_cast<int>(first + i));
            EXPECT_NE(cards[i]->Face(), nullptr);
            if (i > 0)
                EXPECT_LE(cards[i]->GetObject().Rect().WorldBounds().y,
                          cards[i - 1]->GetObject().Rect().WorldBounds().y);
        }
        // About three screens of two-card rows.
        EXPECT_LE(last - first, 20u);
        mostFaces = std::max(mostFaces, cards.size() + Home()->FreeFaceCount());
        EXPECT_GE(ExpectOnScreenCardsShowTheirOwnEntry(cards, "Cars", [&](CardLoader& c) { return Visible(c); }), 4);
        // No texture is held by a card off screen.
        EXPECT_EQ(
            Loader().temporaryCacheTextures.size(),
            static_cast<size_t>(std::count_if(cards.begin(), cards.end(), [&](CardLoader* c) { return Visible(*c); })));
    }
    // The pool does not grow with the distance scrolled.
    EXPECT_LE(mostFaces, 24u);

    // A card made again opens its own entry.
    CardLoader& card = *Cards()[1];
    ASSERT_EQ(card.loaderPicture.cardIndex, 1);
    ASSERT_TRUE(card.loaderPicture.HasPicture());
    ItemScreen::openedCard.reset();
    card.cardLoaderButton->Click();
    ASSERT_TRUE(ItemScreen::openedCard);
    EXPECT_EQ(ItemScreen::openedCard->cardIndex, 1);
}

// The scripted user's dump lists a card for every entry, in listing order and in its cell's
// place, though only those near the viewport exist; a far one is found there, scrolled to and
// tapped by its name.
TEST_F(HomeScreenTest, TheDumpListsEveryEntrysCardInItsCellAndAFarOneScrolledToOpensByItsName) {
    constexpr int N = 500;
    Start({{"Cars", Entries("Cars", N)}});
    const fs::path out = t->folders.root / "out";
    auto play = [&](const std::string& script) {
        engine::ScriptRunner runner(*t->runtime, script);
        ASSERT_TRUE(t->RunUntil([&] { return !runner.AfterFrame(); }, NetworkGameSeconds));
        ASSERT_FALSE(runner.Failed()) << runner.Error();
    };
    struct Listed {
        std::string path;
        bool absent = false;
        bool visible = false;
        std::array<float, 4> rect{};
        std::string name;
    };
    // The entry cards of a dump by their number in the path ("Card" is the first, "Card#2" the second).
    auto cards = [&](const std::string& file) {
        play("dump " + (out / file).string() + "\n");
        std::ifstream in(out / file);
        const auto dump = nlohmann::json::parse(in);
        const std::string prefix = "AllUI/Grid/Content/Card";
        std::vector<Listed> listed;
        for (const auto& node : dump["objects"]) {
            const std::string path = node["path"];
            if (!path.starts_with(prefix)) continue;
            const std::string rest = path.substr(prefix.size());
            const size_t slash = rest.find('/');
            if (slash == std::string::npos) {
                EXPECT_EQ(rest, listed.empty() ? "" : "#" + std::to_string(listed.size() + 1));
                Listed& card = listed.emplace_back();
                card.path = path;
                card.absent = node.value("absent", false);
                card.visible = node["visible"];
                card.rect = node["rect"].get<std::array<float, 4>>();
            } else if (rest.substr(slash) == "/Name" && !listed.empty() &&
                       listed.back().path == prefix + rest.substr(0, slash)) {
                listed.back().name = node["text"];
            }
        }
        return listed;
    };

    const std::vector<Listed> top = cards("top.json");
    ASSERT_EQ(top.size(), static_cast<size_t>(N));
    const auto [first, last] = Home()->FacedCells();
    ASSERT_EQ(first, 0u);
    ASSERT_LT(last, 40u) << "the listing made every card";
    const int columns = Home()->cardsContent->GetComponent<engine::ui::GridLayoutGroup>()->ColumnCount();
    ASSERT_GE(columns, 2);
    // The steps of the grid, from the first real cards.
    const float dx = top[1].rect[0] - top[0].rect[0];
    const float dy = top[static_cast<size_t>(columns)].rect[1] - top[0].rect[1];
    ASSERT_GT(dx, 0);
    ASSERT_GT(dy, 0);
    // Every card in its cell of the grid, measured from a real one.
    auto followGrid = [&](const std::vector<Listed>& listed, size_t real) {
        ASSERT_FALSE(listed[real].absent);
        const auto& base = listed[real].rect;
        const auto col = [&](size_t i) { return static_cast<float>(i % static_cast<size_t>(columns)); };
        const auto row = [&](size_t i) { return static_cast<float>(i / static_cast<size_t>(columns)); };
        for (size_t i = 0; i < listed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(listed[i].name, "Cars " + std::to_string(i));
            if (listed[i].absent) EXPECT_FALSE(listed[i].visible);
            EXPECT_NEAR(listed[i].rect[0], base[0] + dx * (col(i) - col(real)), 0.5);
            EXPECT_NEAR(listed[i].rect[1], base[1] + dy * (row(i) - row(real)), 0.5);
            EXPECT_EQ(listed[i].rect[2], base[2]);
            EXPECT_EQ(listed[i].rect[3], base[3]);
        }
    };
    followGrid(top, 0);
    for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i].absent, i >= last) << i;

    // A far card brought to the middle of the screen by a drag of the distance its rect tells.
    constexpr size_t far = 400;
    const float screenMiddle = static_cast<float>(t->runtime->ScreenHeight()) / 2;
    const int drag = static_cast<int>(std::lround(screenMiddle - (top[far].rect[1] + top[far].rect[3] / 2)));
    play("scroll path \"AllUI/Grid\" 0 " + std::to_string(drag) +
         " 60\nwait 0.2\n"
         "wait-for picture \"" +
         top[far].path + "/Picture\" 60\n");
    const std::vector<Listed> there = cards("there.json");
    ASSERT_EQ(there.size(), static_cast<size_t>(N));
    EXPECT_FALSE(there[far].absent);
    EXPECT_TRUE(there[far].visible);
    followGrid(there, far);
    EXPECT_EQ(there[far].name, "Cars 400");
    // Where its rect before the drag said, give or take the drag's hold.
    EXPECT_GE(there[far].rect[1], 0);
    EXPECT_LE(there[far].rect[1] + there[far].rect[3], static_cast<float>(t->runtime->ScreenHeight()));
    EXPECT_TRUE(there[0].absent);
    EXPECT_TRUE(there[N - 1].absent);

    ItemScreen::openedCard.reset();
    play("tap text \"Cars 400\"\nwait 0.2\n");
    ASSERT_TRUE(ItemScreen::openedCard);
    EXPECT_EQ(ItemScreen::openedCard->cardIndex, 400);
}

TEST_F(HomeScreenTest, ViewsGivenBackWhilePicturesDownloadNeverShowAnotherCardsPicture) {
    // The first screen's pictures come late; the user scrolls away before they do.
    storage->AddFault({{"match", "/pictures/Cars/*"}, {"delay_ms", 700}, {"count", 8}});
    Start({{"Cars", Entries("Cars", 80)}});
    std::vector<engine::Weak<CardFace>> firstFaces;
    for (CardLoader* card : Cards())
        if (card->Face()) firstFaces.emplace_back(card->Face());
    ASSERT_TRUE(Loader().DownloadsInProgress() > 0);
    ScrollTo(6000);
    auto visible = [&](CardLoader& c) { return Visible(c); };
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    ExpectOnScreenCardsShowTheirOwnEntry(Cards(), "Cars", visible);
    // The late answers land now; the first cards' downloads were cancelled as they left, so
    // their views went back to be lent again, and show only the pictures of the cards that
    // hold them now.
    ASSERT_TRUE(t->RunUntil([&] { return Loader().DownloadsInProgress() == 0; }, NetworkGameSeconds));
    Engine().StepFrames(10);
    EXPECT_GE(ExpectOnScreenCardsShowTheirOwnEntry(Cards(), "Cars", visible), 4);
    const auto cards = Cards();
    for (auto& face : firstFaces)
        if (face && face->picture && face->picture->GetTexture())
            EXPECT_TRUE(
                std::any_of(cards.begin(), cards.end(), [&](CardLoader* c) { return c->Face() == face.Get(); }));
    // Back at the top, the first cards load their own pictures afresh.
    ScrollTo(0);
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_GE(ExpectOnScreenCardsShowTheirOwnEntry(Cards(), "Cars", visible), 4);
}

// A fling through a long tab on a slow server: the cards it passes ask for their pictures and
// leave again, and each download is cancelled as its card leaves, so that what the server is
// asked for where the fling stops is not queued behind the pictures of every card passed.
TEST_F(HomeScreenTest, AFlingCancelsThePicturesOfTheCardsItPassedAndThoseWhereItStopsComeFirst) {
    storage->AddFault({{"match", "/pictures/*"}, {"delay_ms", 1500}});
    Start({{"Cars", Entries("Cars", 400)}});
    for (float y = 0; y <= 30000; y += 500) ScrollTo(y);
    const auto [first, last] = Home()->FacedCells();
    const PictureJobs::Counts totals = Loader().DownloadTotals();
    EXPECT_GT(totals.started, 3 * (last - first));
    // Only the cards near the viewport still ask: the first screen's hold went with its region.
    EXPECT_LE(Loader().DownloadsInProgress(), last - first);
    EXPECT_EQ(totals.started, totals.cancelled + totals.finished + Loader().DownloadsInProgress());
    storage->ClearFaults();
    ASSERT_TRUE(RunUntilVisibleCardsHavePictures());
    EXPECT_GE(ExpectOnScreenCardsShowTheirOwnEntry(Cards(), "Cars", [&](CardLoader& c) { return Visible(c); }), 4);
}

TEST_F(HomeScreenTest, ListEntriesShowsAnySequenceOfEntriesAsOrdinaryCards) {
    Start({{"Cars", Entries("Cars", 5)}, {"Maps", Entries("Maps", 3)}});
    const size_t listed = Home()->ListEntries({{"Maps", 2}, {"Cars", 0}, {"Boats", 0}, {"Cars", 9}, {"Cars", 4}});
    EXPECT_EQ(listed, 3u);
    auto cards = Cards();
    std::vector<std::pair<std::string, int>> refs;
    for (CardLoader* card : cards) refs.emplace_back(card->loaderPicture.cardCategory, card->loaderPicture.cardIndex);
    EXPECT_EQ(refs, (std::vector<std::pair<std::string, int>>{{"Maps", 2}, {"Cars", 0}, {"Cars", 4}}));
    EXPECT_EQ(cards[0]->_cardName->GetText(), "Maps 2");
    EXPECT_EQ(cards[2]->rating, 1);
    EXPECT_TRUE(cards[1]->IsNew);
    EXPECT_EQ(HomeScreenManager::CurrentOpenCategory(), "Cars");  // the tabs are left alone
    ASSERT_TRUE(t->RunUntil([&] { return cards[0]->loaderPicture.HasPicture(); }, NetworkGameSeconds));
    EXPECT_EQ(cards[0]->loaderPicture.cardImg->GetTexture()->Width(), 21);  // the second category's picture
    EXPECT_EQ(cards[0]->loaderPicture.cardImg->GetTexture()->Height(), 12);
}

TEST_F(HomeScreenTest, AdCardsTakeTheirAdNearTheViewportAndShowItOnlyOnScreen) {
    ScriptedAds ads(Engine());
    Start({{"Cars", Entries("Cars", 400)}});
    ads.network.Fill(mobile_ads::AdFormat::Native, 11);
    Engine().StepFrames(1);
    const size_t loadsBefore = ads.network.LoadCount(mobile_ads::AdFormat::Native);
    Tab("Cars")._catButton->Click();
    // Building the listing takes nothing from the queue: an ad card stands after every fourth
    // entry for each ad waiting, and every entry keeps its card.
    EXPECT_EQ(NativeAdManager::Instance()->ReadyCount(), 11u);
    EXPECT_EQ(Home()->SpawnedAds().size(), 22u);
    EXPECT_EQ(Home()->CellCount(), 411u) << "400 entries and eleven ad cards";

    auto shownAds = [&] {
        size_t shown = 0;
        for (auto& object : Home()->SpawnedAds())
            if (auto* panel = object ? object->GetComponent<NativeAdsPanel>() : nullptr) {
                if (!panel->NativeAd()) continue;
                ++shown;
                EXPECT_EQ(ads.network.IconViewOf(*panel->NativeAd()), &panel->adsRawImage->GetObject());
            }
        return shown;
    };
    // The first refresh: the ad cards near the viewport take theirs, the one on screen shows it.
    Engine().StepFrames(6);
    const size_t taken = 11u - NativeAdManager::Instance()->ReadyCount();
    EXPECT_GE(taken, 1u);
    EXPECT_LE(taken, 3u);
    EXPECT_EQ(shownAds(), 1u);  // the ad at position 4, on the third row
    // Scrolling down a screen brings the second into view; nothing else is asked for.
    ScrollTo(1500);
    EXPECT_EQ(shownAds(), 2u);
    EXPECT_LE(ads.network.LoadCount(mobile_ads::AdFormat::Native), loadsBefore + 6);
}

TEST_F(HomeScreenTest, TheGridFillsColumnsFromTheLeftAsManyAsFitAndAnEmptyFavoritesTabSaysHowToFillIt) {
    Start({{"One", Entries("One", 1)}, {"Cars", Entries("Cars", 7)}});
    auto left = [](CardLoader& card) { return card.GetObject().Rect().WorldBounds().x; };
    auto top = [](CardLoader& card) { return card.GetObject().Rect().WorldBounds().Max().y; };
    // A lone card stands in the first column.
    ASSERT_EQ(Cards().size(), 1u);
    const float firstColumn = left(*Cards()[0]);
    Tab("Cars")._catButton->Click();
    Engine().StepFrames(2);
    EXPECT_EQ(left(*Cards()[0]), firstColumn);
    EXPECT_EQ(top(*Cards()[1]), top(*Cards()[0]));
    EXPECT_NE(top(*Cards()[2]), top(*Cards()[0]));

    // Landscape: three columns fit.
    engine::ui::UiSystem::Of(Engine()).SetScreenSize(740, 500);
    Engine().StepFrames(3);
    auto cards = Cards();
    EXPECT_EQ(top(*cards[2]), top(*cards[0]));
    EXPECT_NE(top(*cards[3]), top(*cards[0]));
    EXPECT_LT(cards[2]->GetObject().Rect().WorldBounds().Max().x, 740);
    engine::ui::UiSystem::Of(Engine()).SetScreenSize(720, 1280);
    Engine().StepFrames(3);

    engine::Object& hint = *Home()->emptyFavoritesHint;
    EXPECT_FALSE(hint.ActiveInHierarchy());
    Tab("Favorites")._catButton->Click();
    EXPECT_TRUE(Cards().empty());
    EXPECT_TRUE(hint.ActiveInHierarchy());
    EXPECT_EQ(hint.GetComponent<engine::ui::Text>()->GetText(), "Tap \u2661 on a mod to keep it here");
    FavoriteManager::likedMods = {LikeData(1, "Cars", 1, false)};
    Tab("Favorites")._catButton->Click();
    EXPECT_EQ(Cards().size(), 1u);
    EXPECT_FALSE(hint.ActiveInHierarchy());
}
