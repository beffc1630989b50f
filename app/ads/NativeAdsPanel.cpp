/*
 * Makes the ad card and the blank cell for a grid, and fills a card with its ad. The templates
 * hold recipes that run for a given parent; the card recipe wires the icon image into the panel,
 * which Build later needs to show the texture and register the icon object with the ad.
 */
#include "app/ads/NativeAdsPanel.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/BoxCollider.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "sdk/mobile_ads/NativeAd.h"

void NativeAdsPanel::Build(std::shared_ptr<mobile_ads::NativeAd> nativeAd) {
    // Stored before the image is looked up, so the card holds the ad even when there is nowhere to
    // show it. A null ad leaves the card without an icon texture.
    _nativeAd = std::move(nativeAd);
    if (!_nativeAd) return;
    engine::ui::RawImage* image = adsRawImage.Get();
    if (!image) {
        GetLog().Warning("NativeAdsPanel has no adsRawImage; the ad's icon is not shown", &GetObject());
        return;
    }
    engine::Object& iconView = image->GetObject();
    // The hit box takes the image's own rect, so it always matches the image's size.
    if (!iconView.GetComponent<engine::ui::BoxCollider>()) iconView.AddComponent<engine::ui::BoxCollider>();
    image->SetTexture(_nativeAd->GetIconTexture());
    _nativeAd->RegisterIconImageGameObject(iconView);
}

namespace {

// Makes a named child and places it by anchors and offsets. The anchors are set before the
// offsets, which are measured from them.
engine::Object& Child(engine::Object& parent, const std::string& name, engine::Vec2 anchorMin, engine::Vec2 anchorMax,
                      engine::Vec2 offsetMin, engine::Vec2 offsetMax) {
    engine::Object& child = parent.CreateChild(name);
    auto& rect = child.Rect();
    rect.anchorMin = anchorMin;
    rect.anchorMax = anchorMax;
    rect.SetOffsetMin(offsetMin);
    rect.SetOffsetMax(offsetMax);
    return child;
}

}  // namespace

engine::Prefab<NativeAdsPanel> NativeAdsPanel::CardTemplate(engine::Vec2 cellSize) {
    // The size is captured by value because the recipe may run after this function has returned
    // and its parameter is gone.
    return engine::Prefab<NativeAdsPanel>([cellSize](engine::Object& parent) -> NativeAdsPanel& {
        engine::Object& card = parent.CreateChild("NativeAdCard");
        card.Rect().SetSize(cellSize);
        auto& background = card.AddComponent<engine::ui::Image>();
        background.color = engine::Color::Rgba8(0x2f3542ff);
        background.cornerRadius = 16;
        auto& panel = card.AddComponent<NativeAdsPanel>();

        // Margin on both sides of the icon: a cell of 200 by 260 gives a side of 200 - 24 = 176.
        // Cells must be larger than 24 each way, or the side is zero or negative.
        float inset = 12;
        // Square, as the creatives' icons are, whatever the shape of the grid's cells.
        float side = std::min(cellSize.x, cellSize.y) - 2 * inset;
        engine::Object& icon = card.CreateChild("Icon");
        icon.Rect().SetSize({side, side});
        auto& image = icon.AddComponent<engine::ui::RawImage>();
        image.cornerRadius = 12;
        // Build gives up with a warning if this is not set.
        panel.adsRawImage = &image;

        // Hung from the top left corner: offsets run from (12, -46) to (64, -12), a badge 52 wide
        // and 34 high.
        engine::Object& badge = Child(card, "AdBadge", {0, 1}, {0, 1}, {inset, -inset - 34}, {inset + 52, -inset});
        auto& badgeFill = badge.AddComponent<engine::ui::Image>();
        badgeFill.color = engine::Color::Rgba8(0xfabf2eff);
        badgeFill.cornerRadius = 8;
        // Neither the badge nor its label takes raycasts, so they do not stand in the way of a tap
        // on what lies beneath.
        badgeFill.raycastTarget = false;
        engine::Object& badgeText = Child(badge, "Text", {0, 0}, {1, 1}, {0, 0}, {0, 0});
        auto& label = badgeText.AddComponent<engine::ui::Text>();
        label.SetText("Ad");
        label.SetFontSize(22);
        label.SetFontStyle(engine::ui::FontStyle::Bold);
        label.SetAlignment(engine::ui::HorizontalAlignment::Center, engine::ui::VerticalAlignment::Middle);
        label.color = engine::Color::Rgba8(0x212121ff);
        label.raycastTarget = false;
        return panel;
    });
}

engine::Prefab<engine::Object> NativeAdsPanel::FillerTemplate(engine::Vec2 cellSize) {
    return engine::Prefab<engine::Object>([cellSize](engine::Object& parent) -> engine::Object& {
        engine::Object& filler = parent.CreateChild("AdsFiller");
        // Size alone, with no image or text, so the cell takes up room but draws nothing.
        filler.Rect().SetSize(cellSize);
        return filler;
    });
}
