/*
 * Builds a banner strip and a full-screen panel on one canvas, both inactive, then fills and
 * toggles them as ads come and go. The strip is polled: Update asks the network for its current
 * banner and matches the strip to it. The panel is driven by calls: ShowFullScreen opens it,
 * CloseFullScreen takes it down, and the network is told of the close and of an earned reward.
 * Build must run before the other methods, which use the child pointers it stores without checking
 * them.
 */
#include "sdk/mobile_ads/HouseAdOverlay.h"

#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "sdk/mobile_ads/BannerView.h"
#include "sdk/mobile_ads/FullScreenAd.h"
#include "sdk/mobile_ads/HouseAdNetwork.h"
#include "sdk/mobile_ads/HouseAdTapTarget.h"

namespace mobile_ads {

namespace {

using engine::Color;
using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

// A child placed by its anchors, pivot and position, in canvas units.
Object& Place(Object& parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position,
              Vec2 size) {
    Object& child = parent.CreateChild(name);
    auto& rect = child.Rect();
    rect.anchorMin = anchorMin;
    rect.anchorMax = anchorMax;
    rect.pivot = pivot;
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
    return child;
}

ui::Text& Label(Object& object, const std::string& text, float size, ui::FontStyle style,
                ui::HorizontalAlignment align = ui::HorizontalAlignment::Center, Color color = {1, 1, 1, 1}) {
    auto& label = object.AddComponent<ui::Text>();
    label.SetText(text);
    label.SetFontSize(size);
    label.SetFontStyle(style);
    label.SetAlignment(align, ui::VerticalAlignment::Middle);
    label.color = color;
    // Labels let taps through to the button or panel they lie on.
    label.raycastTarget = false;
    return label;
}

ui::Button& PlainButton(Object& object, Color fill, const std::string& text, float textSize) {
    auto& background = object.AddComponent<ui::Image>();
    background.color = fill;
    background.cornerRadius = 12;
    auto& button = object.AddComponent<ui::Button>();
    // Zero offsets between full anchors stretch the caption over the whole button. Build finds the
    // call-to-action caption by this name, so the two must change together.
    Object& caption = Place(object, "Label", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    Label(caption, text, textSize, ui::FontStyle::Bold);
    return button;
}

constexpr Color kBannerFill{0.97f, 0.97f, 0.97f, 1};
constexpr Color kInk{0.13f, 0.13f, 0.13f, 1};
constexpr Color kBadge{0.98f, 0.75f, 0.18f, 1};

}  // namespace

HouseAdOverlay& HouseAdOverlay::Create(engine::Engine& engine, HouseAdNetwork& network) {
    Object& root = engine.CreateObject("HouseAds");
    // The overlay outlives scene changes, so an ad that is up stays up while the app loads another
    // scene.
    root.DontDestroyOnLoad();
    auto& canvas = root.AddComponent<ui::Canvas>();
    canvas.sortingOrder = SortingOrder;
    // The ads' units: a banner's size is in them (BannerView::GetHeightInPixels).
    canvas.referenceResolution = {BannerView::UnitsAcross, canvas.referenceResolution.y};
    // Scaling follows the width alone, which keeps 720 units across the screen whatever its
    // height, the ratio that the banner's pixel height is computed with.
    canvas.matchWidthOrHeight = 0;
    auto& overlay = root.AddComponent<HouseAdOverlay>();
    overlay._network = &network;
    overlay.Build();
    return overlay;
}

void HouseAdOverlay::Build() {
    Object& root = GetObject();

    // The height of 90 only holds until ShowBannerCreative sets the one of the loaded banner.
    _banner = &Place(root, "Banner", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 90});
    _banner->AddComponent<ui::Image>().color = kBannerFill;
    auto& bannerTap = _banner->AddComponent<ui::Button>();
    bannerTap.onClick.AddPersistentListener(*this, [this] {
        // The tap target is looked up when the tap comes, since it is added to the strip only
        // after this listener.
        if (auto* tap = _banner->GetComponent<HouseAdTapTarget>()) tap->Tap();
    });
    _banner->AddComponent<HouseAdTapTarget>();
    Object& bannerIcon = Place(*_banner, "Icon", {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {12, 0}, {70, 70});
    _bannerIcon = &bannerIcon.AddComponent<ui::RawImage>();
    _bannerIcon->cornerRadius = 12;
    _bannerIcon->raycastTarget = false;
    Object& bannerHeadline = Place(*_banner, "Headline", {0, 0}, {1, 1}, {0, 0.5f}, {0, 0}, {0, 0});
    // The headline is inset to clear its neighbours: the icon ends at 12 + 70 = 82 units from the
    // left, and the badge takes 8 + 48 = 56 from the right.
    bannerHeadline.Rect().SetOffsetMin({96, 0});
    bannerHeadline.Rect().SetOffsetMax({-70, 0});
    _bannerHeadline = &Label(bannerHeadline, "", 28, ui::FontStyle::Bold, ui::HorizontalAlignment::Left, kInk);
    Object& bannerBadge = Place(*_banner, "AdBadge", {1, 1}, {1, 1}, {1, 1}, {-8, -8}, {48, 28});
    bannerBadge.AddComponent<ui::Image>().color = kBadge;
    Object& bannerBadgeText = Place(bannerBadge, "Text", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    Label(bannerBadgeText, "Ad", 18, ui::FontStyle::Bold, ui::HorizontalAlignment::Center, kInk);
    _banner->SetActive(false);

    _panel = &Place(root, "FullScreenAd", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // The panel takes every tap, so nothing of the app under it reacts while it is up.
    _panel->AddComponent<ui::Image>().color = {0.06f, 0.07f, 0.09f, 1};
    Object& badge = Place(*_panel, "AdBadge", {0, 1}, {0, 1}, {0, 1}, {24, -24}, {64, 36});
    badge.AddComponent<ui::Image>().color = kBadge;
    Label(Place(badge, "Text", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "Ad", 22, ui::FontStyle::Bold,
          ui::HorizontalAlignment::Center, kInk);
    Object& close = Place(*_panel, "Close", {1, 1}, {1, 1}, {1, 1}, {-24, -24}, {150, 64});
    PlainButton(close, {0.25f, 0.25f, 0.28f, 1}, "Close", 28).onClick.AddPersistentListener(*this, [this] {
        CloseFullScreen();
    });
    Object& icon = Place(*_panel, "Icon", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 220}, {256, 256});
    _panelIcon = &icon.AddComponent<ui::RawImage>();
    _panelIcon->cornerRadius = 40;
    _panelIcon->raycastTarget = false;
    // The anchors span the panel's width, so -80 is a margin: on 720 units the headline is 640
    // wide.
    Object& headline = Place(*_panel, "Headline", {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 20}, {-80, 90});
    _panelHeadline = &Label(headline, "", 44, ui::FontStyle::Bold);
    Object& body = Place(*_panel, "Body", {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, -80}, {-120, 110});
    _panelBody = &Label(body, "", 30, ui::FontStyle::Normal);
    _panelBody->SetWrapping(ui::TextWrapping::Wrap);
    Object& action = Place(*_panel, "CallToAction", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -230}, {360, 90});
    PlainButton(action, {0.13f, 0.59f, 0.95f, 1}, "Install", 34);
    action.AddComponent<HouseAdTapTarget>();
    action.GetComponent<ui::Button>()->onClick.AddPersistentListener(*this, [this] {
        if (auto* tap = _panel->Find("CallToAction")->GetComponent<HouseAdTapTarget>()) tap->Tap();
    });
    _panelCallToAction = action.Find("Label")->GetComponent<ui::Text>();
    Object& countdown = Place(*_panel, "Countdown", {0, 0}, {1, 0}, {0.5f, 0}, {0, 140}, {0, 60});
    _countdown =
        &Label(countdown, "", 30, ui::FontStyle::Normal, ui::HorizontalAlignment::Center, {0.8f, 0.8f, 0.8f, 1});
    _panel->SetActive(false);
}

void HouseAdOverlay::ShowFullScreen(std::shared_ptr<FullScreenAd> ad, const Creative& creative, double rewardSeconds) {
    _showing = std::move(ad);
    _showingCreativeId = creative.id;
    _panelIcon->SetTexture(creative.icon);
    _panelHeadline->SetText(creative.headline);
    _panelBody->SetText(creative.body);
    // The fallback also replaces the caption left by the previous ad.
    _panelCallToAction->SetText(creative.callToAction.empty() ? "Install" : creative.callToAction);
    _panel->Find("CallToAction")->GetComponent<HouseAdTapTarget>()->creativeId = creative.id;
    // Only a rewarded ad counts down; for an interstitial the countdown is hidden and
    // rewardSeconds has no effect.
    _rewardPending = _showing->Format() == AdFormat::Rewarded;
    _rewardDue = Time() + rewardSeconds;
    _countdown->GetObject().SetActive(_rewardPending);
    // Sets the text before the panel appears. With rewardSeconds at zero or below, the reward is
    // reported from inside this call.
    UpdateCountdown();
    _panel->SetActive(true);
}

bool HouseAdOverlay::IsFullScreenShown() const { return _panel->ActiveSelf(); }

void HouseAdOverlay::CloseFullScreen() {
    // A repeated close does nothing, so the network hears of each shown ad's close once.
    if (!_showing) return;
    // The local pointer keeps the ad alive for the report below. All panel state is cleared before
    // that report, so an ad shown in response to it is not taken down again here.
    auto closed = std::move(_showing);
    _showing.reset();
    // Closing before the time is up forfeits the reward, as the countdown stops without reporting
    // it.
    _rewardPending = false;
    _panel->SetActive(false);
    _panelIcon->SetTexture({});
    if (_network) _network->OnFullScreenClosed(closed);
}

void HouseAdOverlay::UpdateCountdown() {
    if (!_rewardPending || !_showing) return;
    double left = _rewardDue - Time();
    if (left <= 0) {
        // Cleared before the network is called, so the reward is reported at most once per show.
        _rewardPending = false;
        _countdown->SetText("Reward earned");
        if (_network) _network->OnRewardTimeReached(_showing);
        return;
    }
    // Rounding up means 4.2 seconds left reads "5 s" and 0.3 reads "1 s"; zero is never displayed
    // while the reward is pending.
    _countdown->SetText("Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s");
}

void HouseAdOverlay::ShowBannerCreative(const Creative& creative, int height) {
    _bannerCreativeId = creative.id;
    _bannerIcon->SetTexture(creative.icon);
    _bannerHeadline->SetText(creative.headline);
    _banner->GetComponent<HouseAdTapTarget>()->creativeId = creative.id;
    _banner->Rect().sizeDelta.y = static_cast<float>(height);
    // The icon stays square with 10 units free above and below: a height of 90 gives an icon of
    // 70.
    _bannerIcon->GetObject().Rect().sizeDelta = {static_cast<float>(height - 20), static_cast<float>(height - 20)};
}

void HouseAdOverlay::Update() {
    UpdateCountdown();
    // Holding the shared pointer keeps the banner alive to the end of this update, even though the
    // network itself refers to it weakly.
    std::shared_ptr<BannerView> banner = _network ? _network->CurrentBanner() : nullptr;
    bool visible = banner && banner->IsVisible() && banner->CurrentCreative();
    // The strip is refilled only when the creative's id differs from the one it holds, and before
    // it is activated, so it does not appear with the previous ad's content.
    if (visible && banner->CurrentCreative()->id != _bannerCreativeId)
        ShowBannerCreative(*banner->CurrentCreative(), banner->Size().height);
    if (_banner->ActiveSelf() != visible) _banner->SetActive(visible);
}

}  // namespace mobile_ads
