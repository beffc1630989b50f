#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Task.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Prefab.h"
#include "engine/core/Weak.h"

class Card;
class CardFace;
class CardLoader;
class CategoryButtonObj;
class ItemScreen;
class NativeAdsPanel;
namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class ScrollRect;
class Text;
struct AbsentChild;
}  // namespace engine::ui
namespace mobile_ads {
class NativeAd;
}

// The home screen: a row of category tabs above a scrolling grid of cards. It builds a
// favourites tab and a tab per catalogue category when it starts and opens the first category;
// a pressed tab rebuilds the grid with one card per entry of its category, native ad cards
// among them, or with the favourites; a tapped card opens the detail screen. Its refresh event
// makes every card test whether it is on screen and load its picture. A tab whose category
// has not come yet (a first start from a static host) shows a spinner and fills in when it
// comes, or says that it could not be had, with Retry. Main thread only.
//
// A listing is a list of cells in grid order (an entry, an ad card, an ad card's filler), a few
// dozen bytes each. Only the cells within about a screen of the viewport have objects: an
// entry's card is made as its cell comes near and destroyed as it leaves, an ad card and its
// filler are made with the listing and shown only while near; the grid keeps the places of the
// others empty (GridLayoutGroup::cellsBefore/cellsAfter), so the content is as tall as the
// whole listing. With a cardFaceTemplate the cards take their child views from a small pool.
// The grid's rows are regular, so which cells those are is a division, and only their cards
// are told of scrolling: neither a frame nor the memory the listing holds in objects grows with
// the listing, and opening one costs its cells.
class HomeScreenManager : public engine::Behaviour {
public:
    static constexpr std::string_view FavoritesName = "Favorites";
    // A category's listing places an ad card after every this many entries (none after the last).
    static constexpr int AdEvery = 4;
    // Seconds between building a listing and its first refresh: the new cards have their
    // laid-out places after this frame's layout pass.

    engine::Prefab<CategoryButtonObj> categoryBttnTemplate;
    engine::Weak<engine::Object> categoriesContent;
    engine::Weak<ItemScreen> itemScreen;
    engine::Weak<CategoryButtonObj> currentCategoryObj;
    engine::Prefab<CardLoader> cardBttnTemplate;
    engine::Weak<engine::Object> cardsContent;
    // The entry cards that exist now (those of the cells near the viewport), in listing order;
    // the manager destroys them.
    std::vector<engine::Weak<CardLoader>> instantiatedCards;
    engine::Event openCategoryEvent;
    engine::Event openCardModEvent;
    engine::Prefab<NativeAdsPanel> nativeAdsPanel;
    engine::Prefab<engine::Object> adsFillerPanel;
    // The child views of one card, lent to the cards near the viewport. Without it each card
    // keeps the views the card template gives it.
    engine::Prefab<CardFace> cardFaceTemplate;
    // Shown while the favourites tab lists nothing ("Tap ♡ on a mod to keep it here").
    engine::Weak<engine::Object> emptyFavoritesHint;
    // Over the grid while the open tab waits for its category (a catalogue whose categories
    // come one by one, RunCatalogue::SetArriving): a spinner while it is on its way, or why it
    // could not be had with a button that asks again. Each may be absent.
    engine::Weak<engine::Object> tabLoadingSpinner;
    engine::Weak<engine::ui::Text> tabFailureText;
    engine::Weak<engine::ui::Button> tabRetryButton;
    static constexpr std::string_view TabFailedText = "These mods could not be loaded";

    // One entry of a listing: a catalogue category and a position in it.
    struct EntryRef {
        std::string category;
        int index = 0;
    };

    // The name of the open tab, for the whole app: a category's name, or "Favorites"; none
    // until the first tab opens.
    static std::optional<std::string>& CurrentOpenCategory();

    void Start() override;

    void OpenCategoryScrll(CategoryButtonObj& category);
    void OpenFavorite(CategoryButtonObj& categoryPage);
    // Lists these entries as ordinary cards, in this order, with no ad among them, and gives
    // them a category listing's first refresh; an entry the catalogue does not hold is left
    // out (all of them when there is no catalogue). The tabs and CurrentOpenCategory stay as
    // they are. Returns the number of entries listed.
    size_t ListEntries(const std::vector<EntryRef>& entries);
    // Opens the detail screen of a tapped card. Throws std::out_of_range when the start-up
    // catalogue lacks the card's entry, std::runtime_error when there is no detail screen.
    void OpenCtgryCard(const Card& data, CardLoader& card);
    void TriggerRefreshEvent();

    void CreatingCategories();
    // Builds the tabs and the first listing again from the run's catalogue, which has changed.
    void ReloadCatalogue();
    void CleanAllCards();
    void SelectCategoryBttns(CategoryButtonObj& selectedCtgryObj);
    // Adds an entry's cell to the listing; its card is made when the cell comes near.
    void AddEntryCell(const JsonImgStruct::MainData& mainData, int number, int value);
    // An ad card and its filler; with no ad given, the card takes one from the queue when it
    // comes near the viewport and shows it once on screen.
    void CreateAdsCard(std::shared_ptr<mobile_ads::NativeAd> nativeAd);

    // The rating a card at `number` of a category of `value` entries gets: 2 for the first
    // three, then 1 below 90 % of the category (rounded half to even), 0 from there.
    static int RatingFor(int number, int value);

    const std::vector<engine::Weak<engine::Object>>& SpawnedAds() const { return _allSpawnedAds; }
    // The cells of the grid, in order, that have their objects now: [first, second).
    std::pair<size_t, size_t> FacedCells() const { return _faced; }
    // The cells of the listing: entries, ad cards and fillers.
    size_t CellCount() const { return _cells.size(); }
    // Faces made so far that are not lent (for tests and the benchmark).
    size_t FreeFaceCount() const { return _freeFaces.size(); }
    // Brings the cells' objects (and the lent views) up to date with the scroll position now;
    // the scroll notification does it by itself.
    void UpdateFaces();
    // The entries' cards that are absent now (their cells far from the viewport), as the grid
    // content's absent children: a card's name, its cell's place and its name and description,
    // so that the scripted user's dump lists a card for every entry, in listing order.
    void CountAbsentCards(std::map<std::string, int>& seen) const;
    void DescribeAbsentCards(std::vector<engine::ui::AbsentChild>& before,
                             std::vector<engine::ui::AbsentChild>& after) const;

private:
    // The run's catalogue (RunCatalogue); empty when there is none or it cannot be read.
    std::shared_ptr<const JsonImgStruct::Content> Catalogue() const;
    engine::Task<> RefreshAfterLayout();
    // Steps 1 to 4 of opening any tab.
    void BeginListing(CategoryButtonObj& tab);
    // Whether the tab's entries are all in the run's catalogue; if not, asks for them and shows
    // the tab waiting for them, or why they could not be had.
    bool TabReady(const CategoryButtonObj& tab);
    void ShowTabState(bool loading, const std::string& failure);
    // A category came, failed or is asked for again: the open tab that waits for it is listed.
    void OnCategoryChanged();
    // The open tab shows its wait (TabReady) rather than its entries.
    bool _tabWaiting = false;
    // One cell of a listing. An entry's cell has `entry` and, while near, its card as `object`;
    // an ad card's or filler's cell has its object for good.
    struct Cell {
        const JsonImgStruct::MainData* entry = nullptr;
        int number = 0;
        int rating = 0;
        // An index into _cellCategories; -1 for the open category.
        int category = -1;
        bool isNew = false;
        engine::Weak<engine::Object> object;
    };
    Cell& AddCell(const JsonImgStruct::MainData& mainData, int number, int rating, bool isNew,
                  const std::string* category);
    void MakeCellObject(size_t index);
    void ReleaseCellObject(size_t index);
    CardLoader* CardAt(size_t index) const;
    // After the frame's layout has placed them, the cards made in it look whether they are on
    // screen.
    engine::Task<> NoteFreshCards();
    void ScrollToTop();
    // The catalogue a listing is built from; kept as long as its cards show its entries.
    std::shared_ptr<const JsonImgStruct::Content> ReadListingCatalogue();
    void EndListing(bool scheduleRefresh);
    void OnGridScrolled(engine::Vec2 position);
    // The cells within `screens` screens of the viewport (0: those on screen).
    std::pair<size_t, size_t> NearCells(float screens = 1) const;
    // Has the picture loader fetch the pictures of the entries on screen, and hold them until
    // those cells are no longer near the viewport (ReleasePrefetchLeft).
    void PrefetchOnScreen();
    void ReleasePrefetchLeft();
    void ReturnAllFaces();
    // Ad cards near the viewport take their ad from the queue; those on screen show it.
    void UpdateAdSlots();
    CardFace& TakeFace();

    std::vector<engine::Weak<engine::Object>> _allSpawnedAds;
    // Every cell of the grid in order.
    std::vector<Cell> _cells;
    std::vector<std::string> _cellCategories;
    std::vector<engine::Weak<CardLoader>> _freshCards;
    bool _notingFresh = false;
    struct AdSlot {
        engine::Weak<NativeAdsPanel> panel;
        size_t cell = 0;
        std::shared_ptr<mobile_ads::NativeAd> ad;
        bool built = false;
        // A filler that stays out of the grid's cells: it follows its ad card, shown and hidden
        // with it, right after it among the grid's children.
        engine::Weak<engine::Object> filler;
        // The frame the card was last shown in: it is placed by that frame's layout, and only
        // then can it tell whether it is on screen.
        std::uint64_t shownInFrame = 0;
    };
    std::vector<AdSlot> _adSlots;
    std::pair<size_t, size_t> _faced{0, 0};
    // The cells whose pictures the loader holds for the listing: [first, second).
    std::pair<size_t, size_t> _prefetched{0, 0};
    std::vector<engine::Weak<CardFace>> _freeFaces;
    engine::Weak<engine::Object> _facePool;
    engine::Weak<engine::ui::ScrollRect> _grid;
    std::shared_ptr<const JsonImgStruct::Content> _listingContent;
    // The name of the cards the template makes, as the last one made bore it.
    std::string _cardName = "Card";
};
