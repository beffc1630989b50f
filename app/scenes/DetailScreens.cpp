/*
 * Builds the object trees of the pages that open over the home screen, together with the toast and
 * the buttons that lead to the pages. BuildDetailScreens runs the single builders in drawing
 * order, then connects the menu buttons to the pages and, on the desktop, the plug-in's toasts to
 * the toast view. Each page starts from MakePage, which leaves it hidden, and then gets a
 * behaviour whose fields are pointed at the finished parts; from there the behaviour fills in the
 * texts and lists. Click handlers and the toast presenter hold weak handles and check them,
 * because they are stored in objects that may call them after a page has gone.
 */
#include "app/scenes/DetailScreens.h"

#include "app/catalogue/GuideParagraph.h"
#include "app/catalogue/TutorialScreen.h"
#include "app/home/LikeButton.h"
#include "app/item/DownloadsScreen.h"
#include "app/item/ItemScreen.h"
#include "app/item/ItemScreenLayout.h"
#include "app/item/ToastView.h"
#include "app/scenes/Palette.h"
#include "app/scenes/SceneArt.h"
#include "app/scenes/UiKit.h"
#include "app/ui/ConfigurationTab.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/PluginBridge.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/VerticalLayoutGroup.h"

using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

namespace {

// Where the pages rest while closed: below the screen, out of view.
constexpr float OffViewY = -1500;
// MakePage gives the bar this height and the pages start their content below it. The item screen
// also has plain numbers that build on 112 (538 for the name, 650 for the rating, 712 for the
// description), so a change here has to be carried into those by hand.
constexpr float TopBarHeight = 112;

// A filled child that takes the pointer (so that a page stops presses reaching what is below).
ui::Image& Panel(Object& object, engine::Color color, float radius = 0) {
    ui::Image& image = UiKit::Fill(object, color, radius);
    image.raycastTarget = true;
    return image;
}

// The press area is the object's own filled image, and the caption is a child inset by 12 at the
// left and right, so the caller sizes the object and the text follows. A radius of half the height
// gives round ends, as with the 64 high Back control and its radius of 32.
ui::Button& MakeButton(Object& object, std::string caption, engine::Color fill, engine::Color ink, float radius,
                       float textSize = 32) {
    Panel(object, fill, radius);
    auto& button = object.AddComponent<ui::Button>();
    Object& label = UiKit::Inset(object, "Caption", 12, 0, 12, 0);
    UiKit::Label(label, std::move(caption), textSize, ink, ui::FontStyle::Bold, ui::HorizontalAlignment::Center);
    return button;
}

// A page over the whole parent that slides up from below on `openTrigger` and away on
// `closeTrigger`, and hides once it is away.
ui::Animator& AddSlide(Object& page, const std::string& openTrigger, const std::string& closeTrigger) {
    // The opening tween names its start, so the page comes from below wherever it was left. The
    // closing tween names none and passes std::nullopt instead.
    auto& animator = page.AddComponent<ui::Animator>();
    animator.AddTrigger(
        openTrigger,
        {ui::Tween{ui::TweenProperty::AnchoredPosition, {0, 0}, Vec2{0, OffViewY}, 0.3, 0, ui::Ease::OutQuad}});
    animator.AddTrigger(
        closeTrigger,
        {ui::Tween{ui::TweenProperty::AnchoredPosition, {0, OffViewY}, std::nullopt, 0.25, 0, ui::Ease::InQuad}});
    // The listener runs after either slide, so it compares the state with the closing trigger;
    // without that test the page would vanish as soon as it had finished opening. The trigger's
    // name is captured by value because the parameter may refer to a temporary string of the
    // caller. Nothing in this function shows the page again, so an opening needs the page active
    // as well as the trigger.
    engine::Weak<ui::Animator> weak(animator);
    animator.onFinished.AddListener(animator, [weak, closeTrigger] {
        if (weak && weak->State() == closeTrigger) weak->GetObject().SetActive(false);
    });
    return animator;
}

// A hidden page over the whole parent, with a top bar holding a back control and a title.
Object& MakePage(Object& parent, std::string name, const std::string& title, ui::Button*& back) {
    Object& page = UiKit::Inset(parent, std::move(name), 0, 0, 0, 0);
    Panel(page, Palette::Background);
    // Hidden before the bar and the caller's parts are added, so nothing built into the page
    // appears until something activates it.
    page.SetActive(false);
    Object& bar = UiKit::TopBand(page, "TopBar", 0, TopBarHeight);
    Panel(bar, Palette::Surface);
    Object& backObject = UiKit::Anchored(bar, "Back", {0, 0.5f}, {150, 64}, {24, 0});
    back = &MakeButton(backObject, "\xE2\x80\xB9 Back", Palette::TabIdle, Palette::Primary, 32, 28);
    // The Back control ends at 24 + 150 = 174, so the title starts 16 units after it. The same 190
    // is kept free on the right, where nothing stands, so that the centred title sits in the
    // middle of the page and not of the space that is left.
    Object& titleObject = UiKit::Inset(bar, "Title", 190, 0, 190, 0);
    UiKit::Label(titleObject, title, 34, Palette::TextPrimary, ui::FontStyle::Bold, ui::HorizontalAlignment::Center);
    return page;
}

// A scroll view over the inset area of `page`, its content a column stretched to its width
// that grows with what it holds.
ui::ScrollRect& Column(Object& page, const char* name, float top, float bottom, Object*& content) {
    Object& view = UiKit::Inset(page, name, 0, top, 0, bottom);
    auto& scroll = view.AddComponent<ui::ScrollRect>();
    scroll.horizontal = false;
    view.AddComponent<ui::RectMask>();
    // The content starts with no height and the fitter gives it the preferred height of what sits
    // on the same object. A caller therefore has to put something there that reports one: the item
    // screen adds a text, the guides and downloads pages a vertical layout group.
    content = &UiKit::TopBand(view, "Content", 0, 0);
    content->AddComponent<ui::ContentSizeFitter>().verticalFit = ui::FitMode::PreferredSize;
    scroll.SetContent(content);
    return scroll;
}

}  // namespace

ItemScreen& BuildItemScreen(Object& parent) {
    // The behaviour sits on a holder that stays active, and only the page inside it is hidden and
    // slid. The holder being active thus doesn't mean the screen is open, which is why
    // BuildMainScene also asks IsOpen() in its back handling.
    Object& holder = UiKit::Inset(parent, "ItemScreen", 0, 0, 0, 0);
    auto& screen = holder.AddComponent<ItemScreen>();
    engine::Engine& engine = parent.GetEngine();

    ui::Button* back = nullptr;
    Object& page = MakePage(holder, "Page", "", back);
    // The same place where the closing slide ends, so a page that has never been opened rests
    // where a closed one does.
    page.Rect().anchoredPosition = {0, OffViewY};
    screen.itemScreenAnim = &AddSlide(page, "OpenItemScreen", "CloseItemScreen");
    // Unlike on the other pages, no click listener is added here; the control is handed to the
    // screen.
    screen.closeButton = back;

    // The picture is 16:9 (672 x 378) and leaves 24 units on each side of a 720 wide page. Its top
    // is 112 + 24 = 136 down and its bottom 136 + 378 = 514, so the name at 538 follows after
    // another 24.
    Object& frame = UiKit::Anchored(page, "PictureFrame", {0.5f, 1}, {672, 378}, {0, -TopBarHeight - 24});
    UiKit::Fill(frame, Palette::PicturePlaceholder, 28);
    Object& pictureObject = UiKit::Inset(frame, "Picture", 0, 0, 0, 0);
    auto& picture = pictureObject.AddComponent<ui::RawImage>();
    picture.cornerRadius = 28;
    picture.raycastTarget = false;
    screen.itemScreenIcon = &picture;
    // Created after the picture so that it draws over it.
    Object& spinner = UiKit::Anchored(frame, "Loading", {0.5f, 0.5f}, {72, 72});
    UiKit::Fill(spinner, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::Spinner));
    spinner.SetActive(false);
    screen.pictureSpinner = &spinner;

    Object& nameObject = UiKit::TopBand(page, "Name", 538, 104);
    // Leaves room for the favourite toggle. On a 720 wide page the name is 720 - 152 = 568 wide,
    // and the shift of -52 moves it from the centre to span 24 to 592. The toggle, 80 wide and 24
    // from the right edge, starts at 616.
    nameObject.Rect().sizeDelta.x = -48 - 104;
    nameObject.Rect().anchoredPosition.x = -52;
    auto& name = UiKit::Label(nameObject, "", 40, Palette::TextPrimary, ui::FontStyle::Bold,
                              ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
    name.SetWrapping(ui::TextWrapping::Wrap);
    // A long name first shrinks from 40 towards 26 to fit the 104 unit band, and the ellipsis is
    // for what doesn't fit even then.
    name.SetAutoSize(true);
    name.SetAutoSizeRange(26, 40);
    name.SetOverflow(ui::TextOverflow::Ellipsis);
    screen.itemScreenTitle = &name;

    // The name ends at 538 + 104 = 642 and the rating starts 8 below it. It ends at 650 + 46 =
    // 696, which leaves 16 before the description at 712.
    Object& ratingObject = UiKit::Anchored(page, "Rating", {0, 1}, {138, 46}, {24, -650});
    screen.ratingImage = &UiKit::Fill(ratingObject, {1, 1, 1, 1});
    // The order matters: each sprite's position in the list equals the number in its kind, so
    // Rating0 is at index 0.
    for (auto kind : {SceneArt::Kind::Rating0, SceneArt::Kind::Rating1, SceneArt::Kind::Rating2})
        screen.ratingSprites.push_back(SceneArt::Get(engine, kind));

    // The favourite toggle; the screen points it at the tapped card each time it opens.
    Object& likeObject = UiKit::Anchored(page, "Like", {1, 1}, {80, 80}, {-24, -538});
    Panel(likeObject, Palette::TabIdle, 40);
    likeObject.AddComponent<ui::Button>();
    Object& heartObject = UiKit::Anchored(likeObject, "Heart", {0.5f, 0.5f}, {48, 48});
    auto& heart = UiKit::Fill(heartObject, {1, 1, 1, 1});
    auto& like = likeObject.AddComponent<LikeButton>();
    like.image = &heart;
    like.activeImage = SceneArt::Get(engine, SceneArt::Kind::HeartFilled);
    like.notActiveImage = SceneArt::Get(engine, SceneArt::Kind::HeartOutline);
    // Shows the outline from the start, so the toggle has a picture before it is pointed at a
    // card.
    heart.SetSprite(like.notActiveImage);
    screen.likeButton = &like;

    // The description scrolls between the rating and the buttons.
    Object* content = nullptr;
    // The lower inset of 330 clears the progress line, whose top is 292 + 36 = 328 above the
    // page's bottom.
    auto& scroll = Column(page, "DescriptionScroll", 712, 330, content);
    scroll.GetObject().Rect().sizeDelta.x = -48;
    // The text goes on the content object itself and not on a child, so that the fitter there
    // measures it and the scroll range grows with the description.
    auto& description = UiKit::Label(*content, "", 30, Palette::TextSecondary, ui::FontStyle::Normal,
                                     ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
    description.SetWrapping(ui::TextWrapping::Wrap);
    description.SetLineSpacing(1.2f);
    screen.itemDescriptionScroll = &scroll;
    screen.itemContentRect = content;
    screen.itemScreenDescription = &description;

    Object& progressObject = UiKit::BottomBand(page, "Progress", 292, 36);
    auto& progress = UiKit::Label(progressObject, "", 26, Palette::TextSecondary, ui::FontStyle::Normal,
                                  ui::HorizontalAlignment::Center);
    progressObject.SetActive(false);
    screen.downloadProgressText = &progress;

    // Above the strip that the banner keeps free at the bottom.
    Object& downloadObject = UiKit::BottomBand(page, "Download", 180, 100);
    downloadObject.Rect().sizeDelta.x = -48;
    screen.downloadButton = &MakeButton(downloadObject, "Download", Palette::Primary, Palette::OnPrimary, 30);
    Object& shareObject = UiKit::BottomBand(page, "Share", 108, 64);
    shareObject.Rect().sizeDelta.x = -48;
    screen.shareButton = &MakeButton(shareObject, "Share", Palette::TabIdle, Palette::Primary, 30);
    // Share starts out not reacting to presses, while Download can be pressed from the beginning.
    screen.shareButton->interactable = false;

    // The places above: portrait; the layout moves them for the screen and the banner.
    auto& layout = page.AddComponent<ItemScreenLayout>();
    // The layout is given the outer boxes: the frame and not the picture in it, the scroll view
    // and not its content. The picture is inset by 0 and so follows its frame, and the content's
    // height stays with the fitter.
    layout.picture = &frame;
    layout.name = &nameObject;
    layout.rating = &ratingObject;
    layout.like = &likeObject;
    layout.description = &scroll.GetObject();
    layout.progress = &progressObject;
    layout.download = &downloadObject;
    layout.share = &shareObject;
    return screen;
}

TutorialScreen& BuildGuidesScreen(Object& parent) {
    ui::Button* back = nullptr;
    Object& page = MakePage(parent, "GuidesScreen", "Guides", back);
    engine::Weak<Object> weakPage(page);
    back->onClick.AddPersistentListener([weakPage] {
        if (weakPage) weakPage->SetActive(false);
    });

    Object* content = nullptr;
    auto& scroll = Column(page, "Scroll", TopBarHeight, 120, content);
    // The group sits beside the fitter and reports the summed height of title and paragraphs,
    // which becomes the scroll range. Padding is given as left, right, top, bottom, so the column
    // has 48 units free after its last paragraph.
    auto& stack = content->AddComponent<ui::VerticalLayoutGroup>();
    stack.padding = {32, 32, 32, 48};
    stack.spacing = 24;
    stack.childControlWidth = true;
    stack.childControlHeight = true;
    stack.childForceExpandWidth = true;

    // The title is the scene's last child of the column: the paragraphs follow it.
    Object& titleObject = content->CreateChild("Title");
    auto& title = UiKit::Label(titleObject, "Guides", 40, Palette::TextPrimary, ui::FontStyle::Bold,
                               ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
    title.SetWrapping(ui::TextWrapping::Wrap);

    auto& screen = page.AddComponent<TutorialScreen>();
    screen.scrollRect = &scroll;
    screen.textsParent = content;
    screen.titleText = &title;
    // A recipe and not an object: each call builds a new card under `into`. It captures nothing
    // from this function, so it stays usable after the function returns. The card's own group
    // wraps the text in its padding, so a text 72 high gives a card of 24 + 72 + 24 = 120, and the
    // outer column stacks cards by that height.
    screen.regularTextTemplate = engine::Prefab<GuideParagraph>([](Object& into) -> GuideParagraph& {
        Object& card = into.CreateChild("Paragraph");
        UiKit::Fill(card, Palette::Surface, 24);
        auto& inner = card.AddComponent<ui::VerticalLayoutGroup>();
        inner.padding = {28, 28, 24, 24};
        inner.childControlWidth = true;
        inner.childControlHeight = true;
        inner.childForceExpandWidth = true;
        Object& textObject = card.CreateChild("Text");
        auto& text = UiKit::Label(textObject, "", 30, Palette::TextPrimary, ui::FontStyle::Normal,
                                  ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
        text.SetWrapping(ui::TextWrapping::Wrap);
        text.SetLineSpacing(1.2f);
        auto& paragraph = card.AddComponent<GuideParagraph>();
        paragraph.mainText = &text;
        return paragraph;
    });
    return screen;
}

Object& BuildSettingsTab(Object& parent) {
    ui::Button* back = nullptr;
    Object& page = MakePage(parent, "SettingsTab", "Settings", back);

    // The card's height is the sum of its parts: 24 + 88 + 24 + 88 + 24 = 248, which puts the
    // second button at 24 + 88 + 24 = 136. Another link needs 112 more here and the same shift for
    // the line below the card.
    Object& links = UiKit::TopBand(page, "Links", TopBarHeight + 36, 248);
    links.Rect().sizeDelta.x = -48;
    UiKit::Fill(links, Palette::Surface, 28);
    Object& termsObject = UiKit::TopBand(links, "TermsOfUse", 24, 88);
    termsObject.Rect().sizeDelta.x = -48;
    ui::Button& terms = MakeButton(termsObject, "Terms of use", Palette::TabIdle, Palette::Primary, 24, 30);
    Object& privacyObject = UiKit::TopBand(links, "PrivacyPolicy", 136, 88);
    privacyObject.Rect().sizeDelta.x = -48;
    ui::Button& privacy = MakeButton(privacyObject, "Privacy policy", Palette::TabIdle, Palette::Primary, 24, 30);

    // The card ends at 36 + 248 = 284 below the bar, so this line starts 32 units after it.
    Object& aboutObject = UiKit::TopBand(page, "About", TopBarHeight + 316, 40);
    UiKit::Label(aboutObject, "modshelf: mods for your game, a tap away.", 26, Palette::TextSecondary,
                 ui::FontStyle::Normal, ui::HorizontalAlignment::Center);

    auto& tab = page.AddComponent<ConfigurationTab>();
    tab.privacyPolicyLink = "https://modshelf.example/privacy";
    tab.termsConditionsLink = "https://modshelf.example/terms";
    engine::Weak<ConfigurationTab> weakTab(tab);
    terms.onClick.AddPersistentListener([weakTab] {
        if (weakTab) weakTab->TermsUseButton();
    });
    privacy.onClick.AddPersistentListener([weakTab] {
        if (weakTab) weakTab->PrivacyPolicyButton();
    });
    // Goes through the tab's Close() and doesn't hide the page directly, the same way out that
    // BuildMainScene's back handling takes.
    back->onClick.AddPersistentListener([weakTab] {
        if (weakTab) weakTab->Close();
    });
    return page;
}

ToastView& BuildToast(Object& parent) {
    Object& holder = UiKit::Inset(parent, "Toast", 0, 0, 0, 0);
    // The radius is half the height, so the ends are round. It is filled with Fill and not with
    // Panel, so it isn't made to take the pointer as the pages are.
    Object& pill = UiKit::Anchored(holder, "Panel", {0.5f, 0}, {600, 76}, {0, 200});
    UiKit::Fill(pill, Palette::Notice, 38);
    Object& textObject = UiKit::Inset(pill, "Text", 24, 0, 24, 0);
    auto& text =
        UiKit::Label(textObject, "", 28, Palette::OnNotice, ui::FontStyle::Normal, ui::HorizontalAlignment::Center);
    // The panel has a fixed size, so a long message shrinks from 28 to as little as 18 instead of
    // widening it.
    text.SetAutoSize(true);
    text.SetAutoSizeRange(18, 28);
    pill.SetActive(false);
    auto& toast = holder.AddComponent<ToastView>();
    toast.panel = &pill;
    toast.label = &text;
    return toast;
}

DownloadsScreen& BuildDownloadsScreen(Object& parent) {
    ui::Button* back = nullptr;
    Object& page = MakePage(parent, "DownloadsScreen", "Downloads", back);
    auto& screen = page.AddComponent<DownloadsScreen>();
    engine::Weak<DownloadsScreen> weak(screen);
    // This control calls Close(), while the app-wide back action set up in BuildMainScene calls
    // Back(); a change to how the page is left has to consider both.
    back->onClick.AddPersistentListener([weak] {
        if (weak) weak->Close();
    });

    Object* content = nullptr;
    Column(page, "Scroll", TopBarHeight, 120, content);
    auto& stack = content->AddComponent<ui::VerticalLayoutGroup>();
    stack.padding = {24, 24, 24, 48};
    stack.spacing = 16;
    stack.childControlWidth = true;
    stack.childForceExpandWidth = true;
    // Rows keep the height they set themselves, while the group sets their width. Two rows of 150
    // make a content height of 24 + 150 + 16 + 150 + 48 = 388.
    stack.childControlHeight = false;
    screen.content = content;
    screen.rowTemplate = [](Object& into) {
        DownloadsScreen::Row row;
        Object& card = into.CreateChild("Row");
        // The width of 0 is a placeholder that the column's group replaces; the height of 150 is
        // what counts.
        card.Rect().sizeDelta = {0, 150};
        UiKit::Fill(card, Palette::Surface, 24);
        Object& nameObject = UiKit::TopBand(card, "Name", 24, 44);
        // Only the x offsets change. The y values are read back and written again, since they hold
        // the band's place and height.
        nameObject.Rect().SetOffsetMin({28, nameObject.Rect().OffsetMin().y});
        nameObject.Rect().SetOffsetMax({-28, nameObject.Rect().OffsetMax().y});
        row.name = &UiKit::Label(nameObject, "", 30, Palette::TextPrimary, ui::FontStyle::Bold);
        row.name->SetWrapping(ui::TextWrapping::NoWrap);
        Object& detailsObject = UiKit::TopBand(card, "Details", 72, 34);
        detailsObject.Rect().SetOffsetMin({28, detailsObject.Rect().OffsetMin().y});
        // The details share their height with the buttons: they cover 72 to 106 from the top and
        // the buttons 74 to 130. Delete reaches 24 + 124 = 148 from the right edge and Share 164 +
        // 124 = 288, so stopping at 300 leaves 12 units between text and button.
        detailsObject.Rect().SetOffsetMax({-300, detailsObject.Rect().OffsetMax().y});
        row.details = &UiKit::Label(detailsObject, "", 24, Palette::TextSecondary);
        Object& shareObject = UiKit::Anchored(card, "Share", {1, 0}, {124, 56}, {-164, 20});
        // With the pivot in the bottom right corner, the offset is the distance of the button's
        // own corner from the card's.
        shareObject.Rect().pivot = {1, 0};
        row.share = &MakeButton(shareObject, "Share", Palette::TabIdle, Palette::Primary, 28, 24);
        Object& deleteObject = UiKit::Anchored(card, "Delete", {1, 0}, {124, 56}, {-24, 20});
        deleteObject.Rect().pivot = {1, 0};
        row.remove = &MakeButton(deleteObject, "Delete", Palette::TabIdle, Palette::Badge, 28, 24);
        row.root = &card;
        return row;
    };

    Object& empty = UiKit::Inset(page, "Empty", 48, TopBarHeight + 160, 48, 400);
    Object& emptyTitle = UiKit::TopBand(empty, "Title", 0, 56);
    UiKit::Label(emptyTitle, DownloadsScreen::EmptyText, 34, Palette::TextPrimary, ui::FontStyle::Bold,
                 ui::HorizontalAlignment::Center);
    Object& emptyPath = UiKit::TopBand(empty, "Path", 72, 120);
    auto& path = UiKit::Label(emptyPath, "", 24, Palette::TextSecondary, ui::FontStyle::Normal,
                              ui::HorizontalAlignment::Center, ui::VerticalAlignment::Top);
    path.SetWrapping(ui::TextWrapping::Wrap);
    empty.SetActive(false);
    screen.emptyState = &empty;
    screen.emptyPath = &path;

    // The question before a deletion, over the whole page.
    Object& confirm = UiKit::Inset(page, "ConfirmDelete", 0, 0, 0, 0);
    // A Panel, so it takes the presses over the whole page and no row or Back control below can be
    // used while the question stands. It is created after the list and the bar so that it lies
    // above them.
    Panel(confirm, {0, 0, 0, 0.45f});
    Object& box = UiKit::Anchored(confirm, "Box", {0.5f, 0.5f}, {600, 280});
    Panel(box, Palette::Surface, 28);
    Object& question = UiKit::TopBand(box, "Question", 32, 120);
    question.Rect().sizeDelta.x = -64;
    auto& questionText =
        UiKit::Label(question, "", 30, Palette::TextPrimary, ui::FontStyle::Bold, ui::HorizontalAlignment::Center);
    questionText.SetWrapping(ui::TextWrapping::Wrap);
    // The box's width is used up exactly: 36 + 248 + 32 + 248 + 36 = 600. The buttons' tops are at
    // 280 - 32 - 72 = 176 from the top, 24 below the question's end at 152.
    Object& cancelObject = UiKit::Anchored(box, "Cancel", {0, 0}, {248, 72}, {36, 32});
    cancelObject.Rect().pivot = {0, 0};
    screen.confirmCancel = &MakeButton(cancelObject, "Cancel", Palette::TabIdle, Palette::Primary, 36, 28);
    Object& deleteObject = UiKit::Anchored(box, "Delete", {1, 0}, {248, 72}, {-36, 32});
    deleteObject.Rect().pivot = {1, 0};
    screen.confirmDelete = &MakeButton(deleteObject, "Delete", Palette::Badge, Palette::OnPrimary, 36, 28);
    confirm.SetActive(false);
    screen.confirm = &confirm;
    screen.confirmText = &questionText;
    return screen;
}

DetailScreens BuildDetailScreens(Object& mainUi, Object* menuParent) {
    // The struct carries plain pointers that own nothing; the objects belong to the tree under
    // `mainUi`. Code that keeps one for later should hold it weakly, as the listeners below and in
    // BuildMainScene do.
    DetailScreens screens;
    Object* menu = menuParent ? menuParent : &UiKit::Anchored(mainUi, "DetailMenu", {1, 1}, {288, 88}, {-16, -16});
    Object& downloadsObject = menu->CreateChild("DownloadsButton");
    Object& guidesObject = menu->CreateChild("GuidesButton");
    Object& settingsObject = menu->CreateChild("SettingsButton");
    float place = 0;
    for (Object* control : {&downloadsObject, &guidesObject, &settingsObject}) {
        auto& rect = control->Rect();
        rect.sizeDelta = {88, 88};
        // Without a menu parent no layout group places the buttons, so anchor and pivot move
        // together through 0, 0.5 and 1. In the 288 wide menu this gives left edges of 0, 100 and
        // 200, with gaps of 12. With a parent only the size is set and its own layout decides the
        // places.
        if (!menuParent) rect.anchorMin = rect.anchorMax = rect.pivot = {place, 0.5f};
        place += 0.5f;
    }
    // Put together by hand because MakeButton adds a text caption, and this control shows an icon.
    Panel(downloadsObject, Palette::TabIdle, 44);
    ui::Button& downloads = downloadsObject.AddComponent<ui::Button>();
    Object& downloadsIcon = UiKit::Anchored(downloadsObject, "Icon", {0.5f, 0.5f}, {48, 48});
    UiKit::Fill(downloadsIcon, {1, 1, 1, 1})
        .SetSprite(SceneArt::Get(mainUi.GetEngine(), SceneArt::Kind::DownloadsIcon));
    screens.downloadsButton = &downloadsObject;
    ui::Button& guides = MakeButton(guidesObject, "?", Palette::TabIdle, Palette::Primary, 44, 40);
    ui::Button& settings = MakeButton(settingsObject, "\xE2\x9A\x99", Palette::TabIdle, Palette::Primary, 44, 40);
    screens.guidesButton = &guidesObject;
    screens.settingsButton = &settingsObject;

    // Children created later draw above earlier ones, so this order is also the stacking order.
    // The toast comes last so that a message is seen over whichever page is open.
    screens.itemScreen = &BuildItemScreen(mainUi);
    screens.tutorialScreen = &BuildGuidesScreen(mainUi);
    screens.guidesScreen = &screens.tutorialScreen->GetObject();
    screens.settingsTab = &BuildSettingsTab(mainUi);
    screens.downloadsScreen = &BuildDownloadsScreen(mainUi);
    screens.toast = &BuildToast(mainUi);
    engine::Weak<DownloadsScreen> downloadsPage(screens.downloadsScreen);
    // Downloads opens through its behaviour's Open(), whereas guides and settings are simply
    // activated.
    downloads.onClick.AddPersistentListener([downloadsPage] {
        if (downloadsPage) downloadsPage->Open();
    });

    engine::Weak<Object> guidesPage(screens.guidesScreen), settingsPage(screens.settingsTab);
    guides.onClick.AddPersistentListener([guidesPage] {
        if (guidesPage) guidesPage->SetActive(true);
    });
    settings.onClick.AddPersistentListener([settingsPage] {
        if (settingsPage) settingsPage->SetActive(true);
    });

    // On the desktop the plug-in's toasts show here.
    engine::Engine& engine = mainUi.GetEngine();
    // On other platforms the cast gives null and no presenter is set.
    if (auto* desktop = dynamic_cast<engine::DesktopPluginBridge*>(&engine::PluginBridge::Of(engine))) {
        engine::Weak<ToastView> toast(screens.toast);
        // The bridge keeps this function and may call it when the toast is gone, for example after
        // a scene change; the message then goes to the log. The log is captured by reference, so
        // it has to live as long as the presenter does.
        desktop->SetToastPresenter([toast, &log = engine.GetLog()](const std::string& text) {
            if (toast)
                toast->Show(text);
            else
                log.Info("Toast: " + text);
        });
    }
    return screens;
}
