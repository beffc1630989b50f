#include "app/scenes/MainScene.h"

#include "app/ads/ScreenBannerFitter.h"

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/home/FavoriteManager.h"
#include "app/home/GridColumnsFitter.h"
#include "app/home/HomeScreenManager.h"
#include "app/home/SearchScreen.h"
#include "app/home/SpinnerTurner.h"
#include "app/item/DownloadsScreen.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/AdsSetup.h"
#include "app/scenes/DetailScreens.h"
#include "app/scenes/HomeTemplates.h"
#include "app/scenes/Palette.h"
#include "app/scenes/SceneArt.h"
#include "app/scenes/UiKit.h"
#include "app/scenes/art/AppArt.h"
#include "app/ui/BackAction.h"
#include "app/ui/ConfigurationTab.h"
#include "app/ui/L2ScrollSideFixer.h"
#include "app/ui/LoadIconRotator.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/core/Weak.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "engine/ui/ScrollRect.h"
#include "sdk/mobile_ads/MobileAds.h"

using engine::ui::FontStyle;
using engine::ui::HorizontalAlignment;
using engine::ui::VerticalAlignment;

namespace {

// Canvas units of the portrait reference screen, 720 x 1280.
constexpr float HeaderHeight = 112;
constexpr float TabRowHeight = 84;
constexpr float GridPadding = 20;
constexpr float GridSpacing = 16;

engine::ui::Canvas& AddCanvas(engine::Object& root, int sortingOrder) {
    auto& canvas = root.AddComponent<engine::ui::Canvas>();
    canvas.sortingOrder = sortingOrder;
    return canvas;
}

struct LoadIndicator {
    engine::Object* spinner = nullptr;
    engine::ui::Text* failure = nullptr;
    engine::ui::Button* retry = nullptr;
};

LoadIndicator BuildLoadIndicator(engine::Engine& engine, engine::Object& loadIcon) {
    AddCanvas(loadIcon, 10);
    UiKit::Fill(UiKit::Inset(loadIcon, "Background", 0, 0, 0, 0), Palette::Background);
    engine::Object& mark = UiKit::Anchored(loadIcon, "Mark", {0.5f, 0.5f}, {160, 160}, {0, 90});
    UiKit::Fill(mark, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::AppMark));
    engine::Object& spinner = UiKit::Anchored(loadIcon, "Spinner", {0.5f, 0.5f}, {64, 64}, {0, -60});
    UiKit::Fill(spinner, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::Spinner));
    spinner.AddComponent<LoadIconRotator>();
    engine::Object& caption = UiKit::Anchored(loadIcon, "Caption", {0.5f, 0.5f}, {560, 40}, {0, -130});
    UiKit::Label(caption, "Getting the latest mods", 24, Palette::TextSecondary, FontStyle::Normal,
                 HorizontalAlignment::Center);

    // Why the catalogue cannot be had, and a way to ask again at once; shown on a failure.
    LoadIndicator parts;
    parts.spinner = &spinner;
    engine::Object& failure = UiKit::Anchored(loadIcon, "Failure", {0.5f, 0.5f}, {600, 72}, {0, -200});
    parts.failure = &UiKit::Label(failure, "", 26, Palette::TextPrimary, FontStyle::Bold, HorizontalAlignment::Center);
    parts.failure->SetAutoSize(true);
    parts.failure->SetAutoSizeRange(18, 26);
    engine::Object& retry = UiKit::Anchored(loadIcon, "Retry", {0.5f, 0.5f}, {240, 80}, {0, -290});
    UiKit::Fill(retry, Palette::Primary, 30).raycastTarget = true;
    parts.retry = &retry.AddComponent<engine::ui::Button>();
    UiKit::Label(UiKit::Inset(retry, "Caption", 12, 0, 12, 0), "Retry", 30, Palette::OnPrimary, FontStyle::Bold,
                 HorizontalAlignment::Center);
    failure.SetActive(false);
    retry.SetActive(false);
    return parts;
}

// The header, with room at its right for the controls of the detail screens; returns that room.
engine::Object& BuildHeader(engine::Engine& engine, engine::Object& allUi) {
    engine::Object& header = UiKit::TopBand(allUi, "Header", 0, HeaderHeight);
    UiKit::Fill(header, Palette::Primary);
    engine::Object& mark = UiKit::Anchored(header, "Mark", {0, 0.5f}, {64, 64}, {24, 0});
    UiKit::Fill(mark, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::AppMark));
    engine::Object& title = UiKit::Inset(header, "Title", 104, 0, 420, 0);
    UiKit::Label(title, "modshelf", 36, Palette::OnPrimary, FontStyle::Bold);
    // Search, downloads, guides and settings, 88 units square each.
    engine::Object& menu = UiKit::Anchored(header, "Menu", {1, 0.5f}, {388, 88}, {-16, 0});
    auto& row = menu.AddComponent<engine::ui::HorizontalLayoutGroup>();
    row.spacing = 12;
    row.childAlignment = engine::ui::Alignment::MiddleRight;
    return menu;
}

// The tab row: a strip that scrolls sideways when the tabs outgrow the screen.
engine::Object& BuildTabRow(engine::Object& allUi) {
    engine::Object& row = UiKit::TopBand(allUi, "Tabs", HeaderHeight, TabRowHeight);
    UiKit::Fill(row, Palette::Surface);
    auto& scroll = row.AddComponent<engine::ui::ScrollRect>();
    scroll.vertical = false;

    engine::Object& content = row.CreateChild("Content");
    auto& r = content.Rect();
    r.anchorMin = {0, 0};
    r.anchorMax = {0, 1};
    r.pivot = {0, 0.5f};
    r.sizeDelta = {0, 0};
    auto& layout = content.AddComponent<engine::ui::HorizontalLayoutGroup>();
    layout.padding = {16, 16, 0, 0};
    layout.spacing = 12;
    layout.childAlignment = engine::ui::Alignment::MiddleLeft;
    content.AddComponent<engine::ui::ContentSizeFitter>().horizontalFit = engine::ui::FitMode::PreferredSize;
    scroll.SetContent(&content);
    // Right-to-left languages read the row from the right: reversed, scrolled to its right end.
    auto& sideFixer = row.AddComponent<L2ScrollSideFixer>();
    sideFixer.tofixLayout = &layout;
    sideFixer.fixScrollRect = &scroll;

    UiKit::Fill(UiKit::TopBand(allUi, "TabsDivider", HeaderHeight + TabRowHeight, 2), Palette::Divider);
    return content;
}

// The card grid: two columns of cards in a vertical scroll view over the whole screen. The
// header and the tab row draw over its top, its padding keeps the first row clear of them, and
// its bottom edge rises above the banner while one is shown (the banner fitter).
engine::Object& BuildGrid(engine::Engine& engine, engine::Object& allUi) {
    engine::Object& grid = UiKit::Inset(allUi, "Grid", 0, 0, 0, 0);
    auto& scroll = grid.AddComponent<engine::ui::ScrollRect>();
    scroll.horizontal = false;
    grid.AddComponent<ScreenBannerFitter>();

    engine::Object& content = UiKit::TopBand(grid, "Content", 0, 0);
    auto& layout = content.AddComponent<engine::ui::GridLayoutGroup>();
    const float top = HeaderHeight + TabRowHeight + 2 + GridPadding;
    layout.padding = {GridPadding, GridPadding, top, GridPadding};
    layout.spacing = {GridSpacing, GridSpacing};
    layout.cellSize = {HomeTemplates::CardWidth, HomeTemplates::CardHeight};
    layout.constraint = engine::ui::GridConstraint::FixedColumnCount;
    layout.constraintCount = 2;
    layout.childAlignment = engine::ui::Alignment::UpperCenter;
    content.AddComponent<engine::ui::ContentSizeFitter>().verticalFit = engine::ui::FitMode::PreferredSize;
    content.AddComponent<GridColumnsFitter>().grid = &layout;
    scroll.SetContent(&content);

    // The favourites tab with nothing in it says how to fill it.
    engine::Object& hint = UiKit::Anchored(grid, "EmptyFavorites", {0.5f, 1}, {600, 120}, {0, -(top + 80)});
    UiKit::Label(hint, "Tap ♡ on a mod to keep it here", 28, Palette::TextSecondary, FontStyle::Normal,
                 HorizontalAlignment::Center, VerticalAlignment::Middle);
    hint.SetActive(false);

    // A tab whose mods are still on their way, or could not be had, says so where its cards go.
    engine::Object& loading = UiKit::Anchored(grid, "TabLoading", {0.5f, 1}, {64, 64}, {0, -(top + 80)});
    UiKit::Fill(loading, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::Spinner));
    loading.SetActive(false);
    engine::Object& failure = UiKit::Anchored(grid, "TabFailure", {0.5f, 1}, {600, 72}, {0, -(top + 60)});
    UiKit::Label(failure, "", 26, Palette::TextPrimary, FontStyle::Bold, HorizontalAlignment::Center);
    failure.SetActive(false);
    engine::Object& retry = UiKit::Anchored(grid, "TabRetry", {0.5f, 1}, {240, 80}, {0, -(top + 150)});
    UiKit::Fill(retry, Palette::Primary, 30).raycastTarget = true;
    retry.AddComponent<engine::ui::Button>();
    UiKit::Label(UiKit::Inset(retry, "Caption", 12, 0, 12, 0), "Retry", 30, Palette::OnPrimary, FontStyle::Bold,
                 HorizontalAlignment::Center);
    retry.SetActive(false);
    return content;
}

struct OfflineNotice {
    engine::ui::Text* text = nullptr;
    engine::ui::Button* show = nullptr;
};

OfflineNotice BuildOfflineNotice(engine::Engine& engine, engine::Object& notice) {
    auto& r = notice.Rect();
    r.anchorMin = r.anchorMax = r.pivot = {0.5f, 0};
    r.sizeDelta = {560, 64};
    // Over the banner: the grid's fitter moves it (ScreenBannerFitter::above).
    r.anchoredPosition = {0, 20};
    // The notice takes the presses on it, so that none reaches the card beneath.
    UiKit::Fill(notice, Palette::Notice, 32).raycastTarget = true;
    engine::Object& icon = UiKit::Anchored(notice, "Icon", {0, 0.5f}, {32, 32}, {22, 0});
    UiKit::Fill(icon, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::NoticeIcon));
    engine::Object& text = UiKit::Inset(notice, "Text", 66, 0, 64, 0);
    OfflineNotice built;
    built.text = &UiKit::Label(text, "Catalogue could not be updated", 22, Palette::OnNotice);
    // The user may put it away; it comes again with the next news (a newer catalogue).
    engine::Object& dismiss = UiKit::Anchored(notice, "Dismiss", {1, 0.5f}, {48, 48}, {-10, 0});
    UiKit::Fill(dismiss, Palette::Notice, 24).raycastTarget = true;
    dismiss.AddComponent<engine::ui::Button>().onClick.AddPersistentListener(
        [weak = engine::Weak<engine::Object>(notice)] {
            if (weak) weak->SetActive(false);
        });
    UiKit::Label(UiKit::Inset(dismiss, "Glyph", 0, 0, 0, 0), "\u00d7", 30, Palette::OnNotice, FontStyle::Bold,
                 HorizontalAlignment::Center, VerticalAlignment::Middle);
    // Shown once a newer catalogue waits: the main UI is built again from it.
    engine::Object& show = UiKit::Anchored(notice, "Show", {1, 0.5f}, {112, 44}, {-66, 0});
    UiKit::Fill(show, Palette::Primary, 22).raycastTarget = true;
    built.show = &show.AddComponent<engine::ui::Button>();
    UiKit::Label(UiKit::Inset(show, "Caption", 8, 0, 8, 0), "Show", 22, Palette::OnPrimary, FontStyle::Bold,
                 engine::ui::HorizontalAlignment::Center);
    show.SetActive(false);
    return built;
}

constexpr float SearchCountHeight = 48;

// A round header control showing `icon`.
engine::ui::Button& HeaderButton(engine::Engine& engine, engine::Object& menu, std::string name, SceneArt::Kind icon) {
    engine::Object& object = menu.CreateChild(std::move(name));
    object.Rect().sizeDelta = {88, 88};
    UiKit::Fill(object, Palette::TabIdle, 44).raycastTarget = true;
    auto& button = object.AddComponent<engine::ui::Button>();
    engine::Object& glyph = UiKit::Anchored(object, "Icon", {0.5f, 0.5f}, {48, 48});
    UiKit::Fill(glyph, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, icon));
    return button;
}

// The search bar over the tab row (a field and a close button) and the count line under it.
SearchScreen& BuildSearchBar(engine::Object& allUi) {
    engine::Object& bar = UiKit::TopBand(allUi, "SearchBar", HeaderHeight, TabRowHeight);
    UiKit::Fill(bar, Palette::Surface).raycastTarget = true;
    auto& field = engine::ui::TextField::Create(bar, "SearchField", "Search mods", 30, 24);
    auto& fieldRect = field.GetObject().Rect();
    fieldRect.anchorMin = {0, 0};
    fieldRect.anchorMax = {1, 1};
    fieldRect.SetOffsetMin({16, 12});
    fieldRect.SetOffsetMax({-140, -12});
    field.GetObject().GetComponent<engine::ui::Image>()->color = Palette::TabIdle;
    field.GetObject().GetComponent<engine::ui::Image>()->cornerRadius = 30;
    if (field.textLabel) field.textLabel->color = Palette::TextPrimary;

    engine::Object& close = UiKit::Anchored(bar, "CloseSearch", {1, 0.5f}, {112, 60}, {-16, 0});
    UiKit::Fill(close, Palette::TabIdle, 30).raycastTarget = true;
    auto& closeButton = close.AddComponent<engine::ui::Button>();
    UiKit::Label(UiKit::Inset(close, "Caption", 8, 0, 8, 0), "Close", 26, Palette::Primary, FontStyle::Bold,
                 HorizontalAlignment::Center);

    engine::Object& band = UiKit::TopBand(allUi, "SearchCount", HeaderHeight + TabRowHeight + 2, SearchCountHeight);
    UiKit::Fill(band, Palette::Background);
    auto& count = UiKit::Label(UiKit::Inset(band, "Text", 24, 0, 24, 0), "", 24, Palette::TextSecondary);
    count.SetWrapping(engine::ui::TextWrapping::NoWrap);
    band.SetActive(false);

    auto& search = bar.AddComponent<SearchScreen>();
    search.field = &field;
    search.countLabel = &count;
    search.countBand = &band;
    search.gridTopExtra = SearchCountHeight;
    engine::Weak<SearchScreen> weak(search);
    closeButton.onClick.AddPersistentListener([weak] {
        if (weak) weak->Close();
    });
    bar.SetActive(false);
    return search;
}

}  // namespace

void BuildMainScene(engine::Scene& scene) {
    engine::Object& main = scene.CreateRoot("Main");
    engine::Engine& engine = main.GetEngine();
    auto& mainManager = main.AddComponent<MainManager>();
    main.AddComponent<FavoriteManager>();

    engine::Object& camera = scene.CreateRoot("Main Camera");
    camera.SetTag("MainCamera");
    camera.AddComponent<engine::ui::Camera>();

    engine::Object& loadIcon = scene.CreateRoot("LoadIcon");
    engine::Object& allUi = scene.CreateRoot("AllUI");
    engine::Object& scripts = scene.CreateRoot("Scripts");
    // At scene start the indicator shows and the main UI and the managers wait for the catalogue.
    allUi.SetActive(false);
    scripts.SetActive(false);

    LoadIndicator indicator = BuildLoadIndicator(engine, loadIcon);

    engine::ui::Canvas& allUiCanvas = AddCanvas(allUi, 0);
    UiKit::Fill(UiKit::Inset(allUi, "Background", 0, 0, 0, 0), Palette::Background);
    // Drawn in this order: the strip kept for the banner, the grid (over the strip while no
    // banner is shown), then the header and the tab row over the grid's top.
    engine::Object& strip = UiKit::BottomBand(allUi, "BannerStrip", 0, 0);
    UiKit::Fill(strip, Palette::BannerStrip);
    engine::Object& cards = BuildGrid(engine, allUi);
    engine::Object& menu = BuildHeader(engine, allUi);
    engine::Object& tabs = BuildTabRow(allUi);
    auto& searchButton = HeaderButton(engine, menu, "SearchButton", SceneArt::Kind::SearchIcon);
    SearchScreen& search = BuildSearchBar(allUi);
    engine::Object& notice = allUi.CreateChild("OfflineNotice");
    notice.SetActive(false);
    const OfflineNotice noticeParts = BuildOfflineNotice(engine, notice);
    // The strip and the notice follow the banner's height as the grid does.
    auto* gridFitter = cards.Parent()->GetComponent<ScreenBannerFitter>();
    gridFitter->strip = &strip;
    gridFitter->above.emplace_back(notice);
    // The screens that open over the home screen come last, so that they draw above it.
    DetailScreens screens = BuildDetailScreens(allUi, &menu);

    auto& home = scripts.AddComponent<HomeScreenManager>();
    home.categoryBttnTemplate = HomeTemplates::Tab();
    home.categoriesContent = &tabs;
    home.cardBttnTemplate = HomeTemplates::EntryCard();
    home.cardFaceTemplate = HomeTemplates::EntryCardFace(HomeTemplates::Art::Make(engine));
    home.cardsContent = &cards;
    home.itemScreen = screens.itemScreen;
    home.nativeAdsPanel = HomeTemplates::AdCard();
    home.adsFillerPanel = HomeTemplates::AdFiller();
    home.emptyFavoritesHint = cards.Parent()->FindChild("EmptyFavorites");
    home.tabLoadingSpinner = cards.Parent()->FindChild("TabLoading");
    home.tabFailureText = cards.Parent()->FindChild("TabFailure")->GetComponent<engine::ui::Text>();
    home.tabRetryButton = cards.Parent()->FindChild("TabRetry")->GetComponent<engine::ui::Button>();
    cards.GetComponent<GridColumnsFitter>()->canvas = &allUiCanvas;
    search.home = &home;
    engine::Weak<SearchScreen> weakSearch(search);
    searchButton.onClick.AddPersistentListener([weakSearch] {
        if (weakSearch) weakSearch->Open();
    });
    auto& pictures = scripts.AddComponent<LoadsCardManager>();
    pictures.placeholderPicture = AppArt::PicturePlaceholder(160, 104);
    scripts.AddComponent<SpinnerTurner>();
    mainManager.SetHomeManager(&home);
    mainManager.SetPictureLoadManager(&pictures);

    auto& download = main.AddComponent<JsonDropBoxDownload>();
    download.loadIcon = &loadIcon;
    download.allUIObj = &allUi;
    download.ScriptsObj = &scripts;
    download.offlineNotice = &notice;
    download.offlineNoticeText = noticeParts.text;
    download.newerCatalogueButton = noticeParts.show;
    download.failureText = indicator.failure;
    download.retryButton = indicator.retry;
    download.loadSpinner = indicator.spinner;

    // Back closes what lies on top of the home screen, the topmost first, then ends the app.
    // Of several open at once, the one drawn on top closes first: the detail screen opened
    // from a search result before the search.
    auto& back = main.AddComponent<BackAction>();
    engine::Weak<ItemScreen> item(screens.itemScreen);
    back.AddScreen(
        screens.itemScreen->GetObject(),
        [item] {
            if (item) item->CloseWindow();
        },
        [item] { return item && item->IsOpen() && item->GetObject().ActiveInHierarchy(); });
    back.AddScreen(*screens.guidesScreen);
    engine::Weak<ConfigurationTab> settingsTab(screens.settingsTab->GetComponent<ConfigurationTab>());
    back.AddScreen(*screens.settingsTab, [settingsTab, page = engine::Weak<engine::Object>(screens.settingsTab)] {
        if (settingsTab)
            settingsTab->Close();
        else if (page)
            page->SetActive(false);
    });
    engine::Weak<SearchScreen> searchScreen(search);
    back.AddScreen(
        search.GetObject(),
        [searchScreen] {
            if (searchScreen) searchScreen->Close();
        },
        [searchScreen] { return searchScreen && searchScreen->IsOpen(); });
    engine::Weak<DownloadsScreen> downloads(screens.downloadsScreen);
    back.AddScreen(
        screens.downloadsScreen->GetObject(),
        [downloads] {
            if (downloads) downloads->Back();
        },
        [downloads] { return downloads && downloads->GetObject().ActiveInHierarchy(); });
    back.SetOverlay([&engine = scene.GetEngine()] { return mobile_ads::MobileAds::BackPressed(engine); });

    SetUpAds(scene);
}
