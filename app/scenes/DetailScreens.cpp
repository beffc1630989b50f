#include "app/scenes/DetailScreens.h"

#include <algorithm>
#include <cmath>

#include "app/catalogue/GuideParagraph.h"
#include "app/catalogue/TutorialScreen.h"
#include "app/home/LikeButton.h"
#include "app/item/ItemScreen.h"
#include "app/item/ToastView.h"
#include "app/scenes/art/AppArt.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/TextureStore.h"
#include "engine/platform/PluginBridge.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/VerticalLayoutGroup.h"
#if __has_include("app/ui/ConfigurationTab.h")
#include "app/ui/ConfigurationTab.h"
#define MODSHELF_HAS_CONFIGURATION_TAB 1
#endif

using engine::Color;
using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

namespace {

// The palette of the home screen.
constexpr unsigned Brand = 0x4C5BD4ff;
constexpr unsigned BrandSoft = 0xE4E7FBff;
constexpr unsigned Ink = 0x1E2233ff;
constexpr unsigned Muted = 0x636B80ff;
constexpr unsigned PageColour = 0xF4F5FAff;
constexpr unsigned Surface = 0xFFFFFFff;
constexpr unsigned Heart = 0xE5484Dff;
constexpr unsigned HeartOff = 0xB9BFCCff;

// Where the screens rest while closed: below the screen, out of view.
constexpr float OffViewY = -1500;

void Place(Object& object, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position, Vec2 size) {
    auto& rect = object.Rect();
    rect.anchorMin = anchorMin;
    rect.anchorMax = anchorMax;
    rect.pivot = pivot;
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
}

// Stretched over its parent, less the given insets.
void Fill(Object& object, float left = 0, float right = 0, float top = 0, float bottom = 0) {
    object.Rect().Stretch();
    object.Rect().SetOffsetMin({left, bottom});
    object.Rect().SetOffsetMax({-right, -top});
}

ui::Image& Panel(Object& parent, std::string name, unsigned rgba, float radius = 0) {
    Object& object = parent.CreateChild(std::move(name));
    auto& image = object.AddComponent<ui::Image>();
    image.color = Color::Rgba8(rgba);
    image.cornerRadius = radius;
    return image;
}

ui::Text& Label(Object& parent, std::string name, std::string text, float size, unsigned rgba,
                ui::FontStyle style = ui::FontStyle::Normal,
                ui::HorizontalAlignment horizontal = ui::HorizontalAlignment::Start,
                ui::VerticalAlignment vertical = ui::VerticalAlignment::Middle) {
    Object& object = parent.CreateChild(std::move(name));
    auto& label = object.AddComponent<ui::Text>();
    label.SetText(std::move(text));
    label.SetFontSize(size);
    label.SetFontStyle(style);
    label.SetAlignment(horizontal, vertical);
    label.color = Color::Rgba8(rgba);
    label.raycastTarget = false;
    return label;
}

ui::Button& MakeButton(Object& parent, std::string name, std::string caption, unsigned fill, unsigned ink,
                       float radius, float textSize = 32) {
    ui::Image& background = Panel(parent, std::move(name), fill, radius);
    auto& button = background.GetObject().AddComponent<ui::Button>();
    ui::Text& label = Label(background.GetObject(), "Caption", std::move(caption), textSize, ink, ui::FontStyle::Bold,
                            ui::HorizontalAlignment::Center);
    Fill(label.GetObject(), 12, 12);
    return button;
}

engine::gfx::TextureStore& Textures(Object& object) { return ui::UiSystem::Of(object.GetEngine()).Textures(); }

ui::Sprite SpriteOf(Object& owner, std::string name, engine::gfx::Image image) {
    return ui::Sprite::Whole(std::move(name), Textures(owner).CreatePixels(std::move(image)));
}

// A heart, filled or as an outline, supersampled for smooth edges.
engine::gfx::Image HeartPicture(int size, unsigned rgba, bool filled) {
    engine::gfx::Image image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<size_t>(size) * size * 4, 0);
    // The classic implicit heart (x² + y² − 1)³ − x² y³ ≤ 0, in a box of about ±1.3.
    auto inside = [](float x, float y) {
        float a = x * x + y * y - 1;
        return a * a * a - x * x * y * y * y <= 0;
    };
    auto insideShape = [&](float px, float py) {
        float x = (px / size - 0.5f) * 2.7f, y = (0.45f - py / size) * 2.7f;
        if (filled) return inside(x, y);
        float k = 1.22f;  // the hole: a smaller heart
        return inside(x, y) && !inside(x * k, (y - 0.05f) * k);
    };
    constexpr int Samples = 4;
    Color c = Color::Rgba8(rgba);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            int hits = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx)
                    if (insideShape(px + (sx + 0.5f) / Samples, py + (sy + 0.5f) / Samples)) ++hits;
            std::uint8_t* p = &image.pixels[(static_cast<size_t>(py) * size + px) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(c.r * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(c.a * 255 * hits / float(Samples * Samples)));
        }
    return image;
}

// A full-screen page that slides up from below when its object is shown through `trigger`
// and slides away on `closeTrigger`, then hides.
ui::Animator& AddSlide(Object& page, const std::string& openTrigger, const std::string& closeTrigger) {
    auto& animator = page.AddComponent<ui::Animator>();
    animator.AddTrigger(openTrigger, {ui::Tween{ui::TweenProperty::AnchoredPosition, {0, 0}, Vec2{0, OffViewY}, 0.3,
                                                0, ui::Ease::OutQuad}});
    animator.AddTrigger(closeTrigger, {ui::Tween{ui::TweenProperty::AnchoredPosition, {0, OffViewY}, std::nullopt, 0.25,
                                                 0, ui::Ease::InQuad}});
    engine::Weak<ui::Animator> weak(animator);
    animator.onFinished.AddListener(animator, [weak, closeTrigger] {
        if (weak && weak->State() == closeTrigger) weak->GetObject().SetActive(false);
    });
    return animator;
}

// A page over the whole parent, resting off view and hidden until shown.
Object& MakePage(Object& parent, std::string name) {
    ui::Image& background = Panel(parent, std::move(name), PageColour);
    Object& page = background.GetObject();
    Fill(page);
    return page;
}

// A top bar with a back control and a title.
ui::Button& TopBar(Object& page, const std::string& title, ui::Text** titleOut = nullptr) {
    ui::Image& bar = Panel(page, "TopBar", Surface);
    Place(bar.GetObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 112});
    ui::Button& back = MakeButton(bar.GetObject(), "Back", "\xE2\x80\xB9 Back", BrandSoft, Brand, 28, 30);
    Place(back.GetObject(), {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {24, 0}, {150, 64});
    ui::Text& label = Label(bar.GetObject(), "Title", title, 34, Ink, ui::FontStyle::Bold, ui::HorizontalAlignment::Center);
    Fill(label.GetObject(), 190, 190);
    if (titleOut) *titleOut = &label;
    return back;
}

}  // namespace

ItemScreen& BuildItemScreen(Object& parent) {
    Object& holder = parent.CreateChild("ItemScreen");
    Fill(holder);
    auto& screen = holder.AddComponent<ItemScreen>();

    Object& page = MakePage(holder, "Page");
    page.Rect().anchoredPosition = {0, OffViewY};
    page.SetActive(false);
    screen.itemScreenAnim = &AddSlide(page, "OpenItemScreen", "CloseItemScreen");

    ui::Button& close = TopBar(page, "");
    screen.closeButton = &close;

    ui::Image& frame = Panel(page, "PictureFrame", 0xE9ECF5ff, 28);
    Place(frame.GetObject(), {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -136}, {672, 378});
    auto& icon = frame.GetObject().CreateChild("Picture").AddComponent<ui::RawImage>();
    Fill(icon.GetObject());
    icon.cornerRadius = 28;
    icon.raycastTarget = false;
    screen.itemScreenIcon = &icon;

    ui::Text& title = Label(page, "Name", "", 40, Ink, ui::FontStyle::Bold, ui::HorizontalAlignment::Start,
                            ui::VerticalAlignment::Top);
    Place(title.GetObject(), {0, 1}, {1, 1}, {0, 1}, {24, -538}, {-48 - 104, 104});
    title.SetAutoSize(true);
    title.SetAutoSizeRange(26, 40);
    screen.itemScreenTitle = &title;

    auto& rating = page.CreateChild("Rating").AddComponent<ui::Image>();
    Place(rating.GetObject(), {0, 1}, {0, 1}, {0, 1}, {24, -650}, {150, 46});
    rating.raycastTarget = false;
    screen.ratingImage = &rating;
    for (int value = 0; value < 3; ++value)
        screen.ratingSprites.push_back(SpriteOf(page, "rating" + std::to_string(value), AppArt::RatingStars(value, 46)));

    // The favourite toggle. Its card view is set each time the screen opens.
    ui::Image& likeBack = Panel(page, "Like", BrandSoft, 40);
    Place(likeBack.GetObject(), {1, 1}, {1, 1}, {1, 1}, {-24, -538}, {80, 80});
    likeBack.GetObject().AddComponent<ui::Button>();
    auto& heart = likeBack.GetObject().CreateChild("Heart").AddComponent<ui::Image>();
    Place(heart.GetObject(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {48, 48});
    heart.raycastTarget = false;
    auto& like = likeBack.GetObject().AddComponent<LikeButton>();
    like.image = &heart;
    like.activeImage = SpriteOf(page, "liked", HeartPicture(96, Heart, true));
    like.notActiveImage = SpriteOf(page, "not liked", HeartPicture(96, HeartOff, false));
    heart.SetSprite(like.notActiveImage);
    screen.likeButton = &like;

    // The description scrolls between the rating and the buttons.
    Object& scrollObject = page.CreateChild("DescriptionScroll");
    Fill(scrollObject, 24, 24, 712, 330);
    auto& scroll = scrollObject.AddComponent<ui::ScrollRect>();
    scroll.horizontal = false;
    scrollObject.AddComponent<ui::RectMask>();
    Object& content = scrollObject.CreateChild("Content");
    Place(content, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
    auto& fitter = content.AddComponent<ui::ContentSizeFitter>();
    fitter.verticalFit = ui::FitMode::PreferredSize;
    auto& description = content.AddComponent<ui::Text>();
    description.SetFontSize(30);
    description.SetWrapping(ui::TextWrapping::Wrap);
    description.SetAlignment(ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
    description.SetLineSpacing(1.2f);
    description.color = Color::Rgba8(Muted);
    description.raycastTarget = false;
    scroll.SetContent(&content);
    screen.itemDescriptionScroll = &scroll;
    screen.itemContentRect = &content;
    screen.itemScreenDescription = &description;

    ui::Text& progress = Label(page, "Progress", "", 26, Muted, ui::FontStyle::Normal, ui::HorizontalAlignment::Center);
    Place(progress.GetObject(), {0, 0}, {1, 0}, {0.5f, 0}, {0, 292}, {-48, 36});
    progress.GetObject().SetActive(false);
    screen.downloadProgressText = &progress;

    // Above the strip the banner keeps free at the bottom.
    ui::Button& download = MakeButton(page, "Download", "Download", Brand, Surface, 30);
    Place(download.GetObject(), {0, 0}, {1, 0}, {0.5f, 0}, {0, 180}, {-48, 100});
    screen.downloadButton = &download;
    ui::Button& share = MakeButton(page, "Share", "Share", BrandSoft, Brand, 30);
    Place(share.GetObject(), {0, 0}, {1, 0}, {0.5f, 0}, {0, 112}, {-48, 60});
    share.interactable = false;
    screen.shareButton = &share;
    return screen;
}

TutorialScreen& BuildGuidesScreen(Object& parent) {
    Object& page = MakePage(parent, "GuidesScreen");
    page.SetActive(false);
    ui::Button& back = TopBar(page, "Guides");
    engine::Weak<Object> weakPage(page);
    back.onClick.AddPersistentListener([weakPage] {
        if (weakPage) weakPage->SetActive(false);
    });

    Object& scrollObject = page.CreateChild("Scroll");
    Fill(scrollObject, 0, 0, 112, 120);
    auto& scroll = scrollObject.AddComponent<ui::ScrollRect>();
    scroll.horizontal = false;
    scrollObject.AddComponent<ui::RectMask>();
    Object& content = scrollObject.CreateChild("Texts");
    Place(content, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
    auto& stack = content.AddComponent<ui::VerticalLayoutGroup>();
    stack.padding = {32, 32, 32, 48};
    stack.spacing = 28;
    stack.childControlWidth = true;
    stack.childControlHeight = true;
    stack.childForceExpandWidth = true;
    content.AddComponent<ui::ContentSizeFitter>().verticalFit = ui::FitMode::PreferredSize;
    scroll.SetContent(&content);

    // The title is the scene's last child of the stack: the paragraphs follow it.
    ui::Text& title = Label(content, "Title", "Guides", 40, Ink, ui::FontStyle::Bold, ui::HorizontalAlignment::Start,
                            ui::VerticalAlignment::Top);
    title.SetWrapping(ui::TextWrapping::Wrap);

    auto& screen = page.AddComponent<TutorialScreen>();
    screen.scrollRect = &scroll;
    screen.textsParent = &content;
    screen.titleText = &title;
    screen.regularTextTemplate = engine::Prefab<GuideParagraph>([](Object& into) -> GuideParagraph& {
        ui::Image& card = Panel(into, "Paragraph", Surface, 24);
        auto& stackInCard = card.GetObject().AddComponent<ui::VerticalLayoutGroup>();
        stackInCard.padding = {28, 28, 24, 24};
        stackInCard.childControlWidth = true;
        stackInCard.childControlHeight = true;
        stackInCard.childForceExpandWidth = true;
        ui::Text& text = Label(card.GetObject(), "Text", "", 30, Ink, ui::FontStyle::Normal,
                               ui::HorizontalAlignment::Start, ui::VerticalAlignment::Top);
        text.SetWrapping(ui::TextWrapping::Wrap);
        text.SetLineSpacing(1.2f);
        auto& paragraph = card.GetObject().AddComponent<GuideParagraph>();
        paragraph.mainText = &text;
        return paragraph;
    });
    return screen;
}

Object& BuildSettingsTab(Object& parent) {
    Object& page = MakePage(parent, "SettingsTab");
    page.SetActive(false);
    ui::Button& back = TopBar(page, "Settings");

    ui::Image& card = Panel(page, "Links", Surface, 28);
    Place(card.GetObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, -148}, {-48, 248});
    ui::Button& terms = MakeButton(card.GetObject(), "TermsOfUse", "Terms of use", BrandSoft, Brand, 24, 30);
    Place(terms.GetObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, -24}, {-48, 88});
    ui::Button& privacy = MakeButton(card.GetObject(), "PrivacyPolicy", "Privacy policy", BrandSoft, Brand, 24, 30);
    Place(privacy.GetObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, -136}, {-48, 88});

    ui::Text& about = Label(page, "About", "modshelf: mods for your game, a tap away.", 26, Muted,
                            ui::FontStyle::Normal, ui::HorizontalAlignment::Center);
    Place(about.GetObject(), {0, 1}, {1, 1}, {0.5f, 1}, {0, -420}, {-48, 40});

#ifdef MODSHELF_HAS_CONFIGURATION_TAB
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
    back.onClick.AddPersistentListener([weakTab] {
        if (weakTab) weakTab->Close();
    });
#else
    // Until the settings tab's behaviour exists the tab only closes; its links open nothing.
    engine::Weak<Object> weakPage(page);
    back.onClick.AddPersistentListener([weakPage] {
        if (weakPage) weakPage->SetActive(false);
    });
#endif
    return page;
}

ToastView& BuildToast(Object& parent) {
    Object& holder = parent.CreateChild("Toast");
    Fill(holder);
    ui::Image& pill = Panel(holder, "Panel", 0x1E2233E6, 36);
    pill.raycastTarget = false;
    Place(pill.GetObject(), {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 200}, {600, 76});
    ui::Text& label = Label(pill.GetObject(), "Text", "", 28, Surface, ui::FontStyle::Normal,
                            ui::HorizontalAlignment::Center);
    Fill(label.GetObject(), 24, 24);
    label.SetAutoSize(true);
    label.SetAutoSizeRange(18, 28);
    pill.GetObject().SetActive(false);
    auto& toast = holder.AddComponent<ToastView>();
    toast.panel = &pill.GetObject();
    toast.label = &label;
    return toast;
}

DetailScreens BuildDetailScreens(Object& mainUi, Object* menuParent) {
    DetailScreens screens;
    Object* menu = menuParent;
    if (!menu) {
        menu = &mainUi.CreateChild("DetailMenu");
        Place(*menu, {1, 1}, {1, 1}, {1, 1}, {-16, -16}, {88 * 2 + 12, 88});
    }
    ui::Button& guides = MakeButton(*menu, "GuidesButton", "?", BrandSoft, Brand, 44, 40);
    ui::Button& settings = MakeButton(*menu, "SettingsButton", "\xE2\x9A\x99", BrandSoft, Brand, 44, 40);
    if (!menuParent) {
        Place(guides.GetObject(), {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {88, 88});
        Place(settings.GetObject(), {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {0, 0}, {88, 88});
    } else {
        guides.GetObject().Rect().SetSize({88, 88});
        settings.GetObject().Rect().SetSize({88, 88});
    }
    screens.guidesButton = &guides.GetObject();
    screens.settingsButton = &settings.GetObject();

    screens.itemScreen = &BuildItemScreen(mainUi);
    screens.tutorialScreen = &BuildGuidesScreen(mainUi);
    screens.guidesScreen = &screens.tutorialScreen->GetObject();
    screens.settingsTab = &BuildSettingsTab(mainUi);
    screens.toast = &BuildToast(mainUi);

    engine::Weak<Object> guidesPage(screens.guidesScreen), settingsPage(screens.settingsTab);
    guides.onClick.AddPersistentListener([guidesPage] {
        if (guidesPage) guidesPage->SetActive(true);
    });
    settings.onClick.AddPersistentListener([settingsPage] {
        if (settingsPage) settingsPage->SetActive(true);
    });

    // On the desktop the plug-in's toasts show here.
    if (auto* desktop = dynamic_cast<engine::DesktopPluginBridge*>(&engine::PluginBridge::Of(mainUi.GetEngine()))) {
        engine::Weak<ToastView> toast(screens.toast);
        desktop->SetToastPresenter([toast, &log = mainUi.GetEngine().GetLog()](const std::string& text) {
            if (toast)
                toast->Show(text);
            else
                log.Info("Toast: " + text);
        });
    }
    return screens;
}
