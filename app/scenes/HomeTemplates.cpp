/*
 * Makes the prefabs that the home screen is filled from: category tabs, entry cards and their
 * faces, ad cards and the ad filler. Each prefab wraps a function that builds a new tree under the
 * parent it is given and returns the component whose fields point into that tree. Except for the
 * filler, a tree starts from HiddenRoot and is wired while inactive; tabs, entry cards and ad
 * cards are then activated, but a face is returned still hidden. Entry cards come in two parts of
 * equal size, a bare CardLoader and a CardFace with the views. Art collects the sprites once, and
 * the face prefab keeps them for every face it builds.
 */
#include "app/scenes/HomeTemplates.h"

#include "app/ads/NativeAdsPanel.h"
#include "app/home/CardFace.h"
#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/LikeButton.h"
#include "app/scenes/Palette.h"
#include "app/scenes/SceneArt.h"
#include "app/scenes/UiKit.h"
#include "engine/core/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"

using engine::ui::FontStyle;
using engine::ui::HorizontalAlignment;
using engine::ui::VerticalAlignment;

namespace {

constexpr float Pad = 12;
// The picture runs from 12 to 212 below the card's top, and the texts below are placed from that
// sum, so a change here moves them all down or up.
constexpr float PictureHeight = 200;
constexpr float CardRadius = 20;
// The name's two lines at 24 px, and four description lines at 18 px, end above the rating.
constexpr float NameHeight = 58;
// The description ends at 370 below the card's top, and the heart reaches 66 above its bottom, so
// the two stay apart only while CardHeight is at least 436.
constexpr float DescriptionHeight = 86;

// A root of a fixed size, hidden until its tree is wired.
engine::Object& HiddenRoot(engine::Object& parent, const char* name, engine::Vec2 size) {
    engine::Object& root = parent.CreateChild(name);
    // Deactivated before anything is added, so that no component runs with its fields still null.
    // The caller has to activate the root when the wiring is done.
    root.SetActive(false);
    // Anchors and pivot are all at the top left, so a position is the offset of the root's top
    // left corner from the parent's.
    root.Rect().anchorMin = {0, 1};
    root.Rect().anchorMax = {0, 1};
    root.Rect().pivot = {0, 1};
    root.Rect().sizeDelta = size;
    return root;
}

engine::Object& PictureArea(engine::Object& card) {
    engine::Object& picture = UiKit::TopBand(card, "Picture", Pad, PictureHeight);
    // The band follows the card's width, less 12 on each side. Entry and ad cards both use this
    // helper, which keeps their pictures in line.
    picture.Rect().sizeDelta.x = -2 * Pad;
    return picture;
}

}  // namespace

HomeTemplates::Art HomeTemplates::Art::Make(engine::Engine& engine) {
    Art art;
    // The order is the index by which a rating's sprite is chosen, and EntryCardFace copies it
    // unchanged into the face.
    art.ratings = {SceneArt::Get(engine, SceneArt::Kind::Rating0), SceneArt::Get(engine, SceneArt::Kind::Rating1),
                   SceneArt::Get(engine, SceneArt::Kind::Rating2)};
    art.spinner = SceneArt::Get(engine, SceneArt::Kind::Spinner);
    art.heartFilled = SceneArt::Get(engine, SceneArt::Kind::HeartFilled);
    art.heartOutline = SceneArt::Get(engine, SceneArt::Kind::HeartOutline);
    return art;
}

engine::Prefab<CategoryButtonObj> HomeTemplates::Tab() {
    return engine::Prefab<CategoryButtonObj>([](engine::Object& parent) -> CategoryButtonObj& {
        // The width of 120 is only a starting value, since the fitter below replaces it. The
        // height stays, because no vertical fit is set; half of it as the radius makes the ends
        // round.
        engine::Object& tab = HiddenRoot(parent, "Tab", {120, TabHeight});
        auto& background = UiKit::Fill(tab, Palette::TabIdle, TabHeight / 2);
        background.raycastTarget = true;
        auto& button = tab.AddComponent<engine::ui::Button>();
        // The pill fits its label with room on both sides.
        auto& row = tab.AddComponent<engine::ui::HorizontalLayoutGroup>();
        // A label 80 wide gives a pill of 24 + 80 + 24 = 128.
        row.padding = {24, 24, 0, 0};
        row.childControlWidth = true;
        row.childControlHeight = true;
        row.childAlignment = engine::ui::Alignment::MiddleCenter;
        tab.AddComponent<engine::ui::ContentSizeFitter>().horizontalFit = engine::ui::FitMode::PreferredSize;

        engine::Object& labelObject = tab.CreateChild("Label");
        auto& label = UiKit::Label(labelObject, "", 24, Palette::TextPrimary, FontStyle::Normal,
                                   HorizontalAlignment::Center, VerticalAlignment::Middle);
        // The pill takes its width from the label, so the label must stay on one line; if it could
        // wrap, it would have no fixed width to wrap to.
        label.SetWrapping(engine::ui::TextWrapping::NoWrap);

        auto& tabObj = tab.AddComponent<CategoryButtonObj>();
        tabObj._catButton = &button;
        tabObj._catLabel = &label;
        tabObj._rect = &tab;
        tabObj._image = &background;
        tab.SetActive(true);
        return tabObj;
    });
}

engine::Prefab<CardLoader> HomeTemplates::EntryCard() {
    // One light object: the views come from EntryCardFace while the card is near the screen.
    return engine::Prefab<CardLoader>([](engine::Object& parent) -> CardLoader& {
        // The loader has the same size as the face, so a grid can place all cards and know its
        // full length before any face is attached.
        engine::Object& card = HiddenRoot(parent, "Card", {CardWidth, CardHeight});
        auto& view = card.AddComponent<CardLoader>();
        card.SetActive(true);
        return view;
    });
}

engine::Prefab<CardFace> HomeTemplates::EntryCardFace(Art art) {
    // The art is moved into the function once and only read there, because the same function runs
    // for each face that is built.
    return engine::Prefab<CardFace>([art = std::move(art)](engine::Object& parent) -> CardFace& {
        engine::Object& face = HiddenRoot(parent, "Face", {CardWidth, CardHeight});
        // The background is the first child, so it draws behind the rest, and it carries the
        // card's button: a press anywhere that no other target takes counts as a press on the
        // card.
        engine::Object& backgroundObject = UiKit::Inset(face, "Background", 0, 0, 0, 0);
        auto& background = UiKit::Fill(backgroundObject, Palette::Surface, CardRadius);
        background.raycastTarget = true;
        auto& button = backgroundObject.AddComponent<engine::ui::Button>();
        button.pressedColor = {0.9f, 0.92f, 0.97f, 1};

        engine::Object& picture = PictureArea(face);
        auto& pictureImage = picture.AddComponent<engine::ui::RawImage>();
        pictureImage.color = Palette::PicturePlaceholder;
        pictureImage.cornerRadius = 14;
        // The picture covers much of the card and must let presses through to the button behind
        // it.
        pictureImage.raycastTarget = false;

        engine::Object& spinner = UiKit::Anchored(picture, "Loading", {0.5f, 0.5f}, {56, 56});
        auto& spinnerImage = UiKit::Fill(spinner, {1, 1, 1, 1});
        spinnerImage.SetSprite(art.spinner);

        engine::Object& badge = UiKit::Anchored(picture, "NewBadge", {0, 1}, {72, 32}, {10, -10});
        UiKit::Fill(badge, Palette::Badge, 16);
        engine::Object& badgeLabel = UiKit::Inset(badge, "Label", 0, 0, 0, 0);
        UiKit::Label(badgeLabel, "NEW", 17, Palette::OnPrimary, FontStyle::Bold, HorizontalAlignment::Center,
                     VerticalAlignment::Middle);

        engine::Object& mark = UiKit::Anchored(picture, "DownloadedMark", {1, 1}, {132, 32}, {-10, -10});
        mark.Rect().pivot = {1, 1};
        UiKit::Fill(mark, Palette::Success, 16);
        UiKit::Label(UiKit::Inset(mark, "Label", 0, 0, 0, 0), "Downloaded", 17, Palette::OnPrimary, FontStyle::Bold,
                     HorizontalAlignment::Center, VerticalAlignment::Middle);
        // The mark starts hidden, while the NEW badge and the spinner start visible; all three are
        // handed to the CardFace to be switched.
        mark.SetActive(false);

        // Two lines of name over four of description, both cut with an ellipsis above the rating
        // and the heart, so that no text leaves its card whatever the catalogue holds.
        engine::Object& nameObject = UiKit::TopBand(face, "Name", Pad + PictureHeight + 10, NameHeight);
        nameObject.Rect().sizeDelta.x = -2 * (Pad + 4);
        auto& name = UiKit::Label(nameObject, "", 24, Palette::TextPrimary, FontStyle::Bold);
        // The name wraps to two lines at most and shrinks from 24 to 18 before it is cut.
        name.SetWrapping(engine::ui::TextWrapping::Wrap);
        name.SetAutoSizeRange(18, 24);
        name.SetAutoSize(true);
        name.SetMaxLines(2);
        name.SetOverflow(engine::ui::TextOverflow::Ellipsis);

        // The name spans 222 to 280 below the card's top, so the description starts at 284 and
        // ends at 370.
        engine::Object& descriptionObject =
            UiKit::TopBand(face, "Description", Pad + PictureHeight + 10 + NameHeight + 4, DescriptionHeight);
        descriptionObject.Rect().sizeDelta.x = -2 * (Pad + 4);
        auto& description = UiKit::Label(descriptionObject, "", 18, Palette::TextSecondary, FontStyle::Normal,
                                         HorizontalAlignment::Start, VerticalAlignment::Top);
        description.SetWrapping(engine::ui::TextWrapping::Wrap);
        // A long description steps down a size or two, then ends in an ellipsis.
        description.SetAutoSizeRange(15, 18);
        description.SetAutoSize(true);
        description.SetOverflow(engine::ui::TextOverflow::Ellipsis);

        engine::Object& ratingObject = UiKit::Anchored(face, "Rating", {0, 0}, {112, 32}, {Pad + 4, 18});
        auto& rating = UiKit::Fill(ratingObject, {1, 1, 1, 1});

        engine::Object& likeObject = UiKit::Anchored(face, "Like", {1, 0}, {60, 60}, {-8, 6});
        auto& heart = UiKit::Fill(likeObject, {1, 1, 1, 1});
        heart.SetSprite(art.heartOutline);
        // The heart takes its own presses and is created after the background, so tapping it does
        // not open the card.
        heart.raycastTarget = true;
        likeObject.AddComponent<engine::ui::Button>();
        // The card it speaks for is set each time the face is lent (CardLoader::AttachFace).
        auto& like = likeObject.AddComponent<LikeButton>();
        like.activeImage = art.heartFilled;
        like.notActiveImage = art.heartOutline;
        like.image = &heart;

        auto& parts = face.AddComponent<CardFace>();
        // Collects the face's direct children: background, picture, name, description, rating and
        // heart. The spinner and badges hang under the picture and are not listed. It has to run
        // after all the parts exist, or later ones would be left out.
        for (engine::Object* part : face.Children()) parts.parts.emplace_back(part);
        parts.button = &button;
        parts.picture = &pictureImage;
        parts.loadingImage = &spinner;
        parts.newBadge = &badge;
        parts.downloadedMark = &mark;
        parts.name = &name;
        parts.description = &description;
        parts.ratingImage = &rating;
        parts.ratingSprites = {art.ratings.begin(), art.ratings.end()};
        parts.like = &like;
        // Returned inactive, unlike the tabs and cards: whoever lends the face to a card has to
        // show it.
        return parts;
    });
}

engine::Prefab<NativeAdsPanel> HomeTemplates::AdCard() {
    return engine::Prefab<NativeAdsPanel>([](engine::Object& parent) -> NativeAdsPanel& {
        // The same size as an entry card, so an ad fills one ordinary cell.
        engine::Object& card = HiddenRoot(parent, "AdCard", {CardWidth, CardHeight});
        UiKit::Fill(card, Palette::Surface, CardRadius);

        engine::Object& picture = PictureArea(card);
        UiKit::Fill(picture, Palette::PicturePlaceholder, 14);
        // An ad's icon is square and small; it sits whole in the middle of the picture area.
        engine::Object& iconObject = UiKit::Anchored(picture, "Icon", {0.5f, 0.5f}, {150, 150});
        auto& icon = iconObject.AddComponent<engine::ui::RawImage>();
        icon.color = {1, 1, 1, 1};
        icon.cornerRadius = 24;

        engine::Object& badge = UiKit::Anchored(picture, "AdBadge", {0, 1}, {52, 32}, {10, -10});
        UiKit::Fill(badge, Palette::Primary, 16);
        engine::Object& badgeLabel = UiKit::Inset(badge, "Label", 0, 0, 0, 0);
        UiKit::Label(badgeLabel, "Ad", 17, Palette::OnPrimary, FontStyle::Bold, HorizontalAlignment::Center,
                     VerticalAlignment::Middle);

        // The caption starts 12 below the picture, at 224. It is fixed text; the icon is the one
        // part handed to the panel.
        engine::Object& caption = UiKit::TopBand(card, "Sponsored", Pad + PictureHeight + 12, 38);
        caption.Rect().sizeDelta.x = -2 * (Pad + 4);
        UiKit::Label(caption, "Sponsored", 22, Palette::TextSecondary, FontStyle::Bold);

        auto& panel = card.AddComponent<NativeAdsPanel>();
        panel.adsRawImage = &icon;
        card.SetActive(true);
        return panel;
    });
}

engine::Prefab<engine::Object> HomeTemplates::AdFiller() {
    // The filler stays out of the grid's cells: the ad card is one whole cell like any card,
    // so no empty cell opens beside it, whatever the number of columns.
    return engine::Prefab<engine::Object>([](engine::Object& parent) -> engine::Object& {
        // There is nothing to wire, so this skips HiddenRoot and has no component of its own
        // beyond the layout switch.
        engine::Object& filler = parent.CreateChild("AdFiller");
        filler.Rect().sizeDelta = {0, 0};
        filler.AddComponent<engine::ui::LayoutElement>().SetIgnoreLayout(true);
        return filler;
    });
}
