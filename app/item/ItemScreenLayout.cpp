/*
 * Places the item screen's widgets by hand for the canvas they sit in, in one of two arrangements:
 * a single column in portrait, two columns in landscape. Update compares the canvas size and
 * banner height with those last applied and calls Apply when one differs. Apply records the three
 * values, then sets the rects through Place, keeping the bottom widgets above the banner.
 */
#include "app/item/ItemScreenLayout.h"

#include <algorithm>

#include "app/ads/ScreenBannerFitter.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"

namespace {

constexpr float TopBar = 112;
constexpr float Margin = 24;
// Landscape: the left column's width (the picture's at most, and Download and Share's).
constexpr float LeftColumn = 560;

// A null object is skipped, so a widget may be absent. On an axis where the anchors differ, size
// is added to the parent's span, so a negative value insets the widget.
void Place(engine::Object* object, engine::Vec2 anchorMin, engine::Vec2 anchorMax, engine::Vec2 pivot,
           engine::Vec2 size, engine::Vec2 position) {
    if (!object) return;
    engine::RectTransform& r = object->Rect();
    r.anchorMin = anchorMin;
    r.anchorMax = anchorMax;
    r.pivot = pivot;
    r.sizeDelta = size;
    r.anchoredPosition = position;
}

}  // namespace

void ItemScreenLayout::Start() { Update(); }

void ItemScreenLayout::Update() {
    const engine::ui::Canvas* canvas = nullptr;
    for (const engine::Object* o = &GetObject(); o && !canvas; o = o->Parent())
        canvas = o->GetComponent<engine::ui::Canvas>();
    // With no canvas on this object or its ancestors nothing is recorded, so the next Update tries
    // again.
    if (!canvas) return;
    const engine::Vec2 size = canvas->Size();
    const float banner = ScreenBannerFitter::BannerOffsetFor(GetObject());
    // A rect changed elsewhere keeps that change until the size or banner differs.
    if (size.x == _width && size.y == _height && banner == _banner) return;
    Apply(size.x, size.y, banner);
}

void ItemScreenLayout::Apply(float width, float height, float banner) {
    _width = width;
    _height = height;
    _banner = banner;
    // What the banner leaves at the bottom; the portrait layout kept 100 units before.
    const float bottom = banner;
    // A square canvas takes the portrait branch.
    if (width <= height) {
        Place(picture.Get(), {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {672, 378}, {0, -TopBar - Margin});
        // The offsets run on from the picture: 112 + 24 + 378 + 24 = 538. Insetting by 152 and
        // shifting by -52 leaves 24 on the left and 128 on the right for the toggle.
        Place(name.Get(), {0, 1}, {1, 1}, {0.5f, 1}, {-2 * Margin - 104, 104}, {-52, -538});
        Place(like.Get(), {1, 1}, {1, 1}, {1, 1}, {80, 80}, {-Margin, -538});
        Place(rating.Get(), {0, 1}, {0, 1}, {0, 1}, {138, 46}, {Margin, -650});
        if (engine::Object* d = description.Get()) {
            Place(d, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
            d->Rect().SetOffsetMin({Margin, bottom + 230});
            d->Rect().SetOffsetMax({-Margin, -712});
        }
        Place(progress.Get(), {0, 0}, {1, 0}, {0.5f, 0}, {0, 36}, {0, bottom + 192});
        Place(download.Get(), {0, 0}, {1, 0}, {0.5f, 0}, {-2 * Margin, 100}, {0, bottom + 80});
        Place(share.Get(), {0, 0}, {1, 0}, {0.5f, 0}, {-2 * Margin, 64}, {0, bottom + 8});
        return;
    }
    // Landscape. Left: the picture (16:9, as tall as the room over the buttons allows), then
    // Download and Share side by side over the banner.
    constexpr float buttons = 80;
    const float buttonsTop = height - bottom - Margin - buttons;
    // With height 544 and banner 100, buttonsTop is 340 and the picture 180 high, so 320 wide and
    // centred in the column at x = 144.
    const float pictureHeight = std::max(90.0f, std::min(LeftColumn * 9 / 16, buttonsTop - Margin - TopBar - Margin));
    const float pictureWidth = pictureHeight * 16 / 9;
    Place(picture.Get(), {0, 1}, {0, 1}, {0, 1}, {pictureWidth, pictureHeight},
          {Margin + (LeftColumn - pictureWidth) / 2, -TopBar - Margin});
    const float downloadWidth = LeftColumn * 0.6f;
    Place(download.Get(), {0, 0}, {0, 0}, {0, 0}, {downloadWidth, buttons}, {Margin, bottom + Margin});
    Place(share.Get(), {0, 0}, {0, 0}, {0, 0}, {LeftColumn - downloadWidth - 8, buttons},
          {Margin + downloadWidth + 8, bottom + Margin});
    // Right: the name beside the toggle, the rating, the description down to the progress line.
    const float right = Margin + LeftColumn + Margin;
    const float top = TopBar + Margin;
    Place(name.Get(), {0, 1}, {0, 1}, {0, 1}, {std::max(100.0f, width - right - Margin - 80 - 16), 104}, {right, -top});
    Place(like.Get(), {1, 1}, {1, 1}, {1, 1}, {80, 80}, {-Margin, -top});
    Place(rating.Get(), {0, 1}, {0, 1}, {0, 1}, {138, 46}, {right, -(top + 104 + 8)});
    // Here right is 608: a 632 inset shifted by 292 spans from 608 to 24 short of the right edge.
    Place(progress.Get(), {0, 0}, {1, 0}, {0.5f, 0}, {-(right + Margin), 36}, {(right - Margin) / 2, bottom + Margin});
    if (engine::Object* d = description.Get()) {
        Place(d, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        d->Rect().SetOffsetMin({right, bottom + Margin + 36 + 8});
        d->Rect().SetOffsetMax({-Margin, -(top + 104 + 8 + 46 + 16)});
    }
}
