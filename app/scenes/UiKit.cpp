/*
 * Creates the child objects, colour fills and labels that screens are assembled from. Each
 * placement helper creates a child, sets its anchors, pivot, size and position, and returns it, so
 * the caller can nest more children in it or pass it to Fill or Label. Those two add a component
 * to the object they are given, and no state is kept between calls.
 */
#include "app/scenes/UiKit.h"

#include "engine/core/Object.h"
#include "engine/ui/Image.h"

engine::Object& UiKit::Inset(engine::Object& parent, std::string name, float left, float top, float right,
                             float bottom) {
    engine::Object& o = parent.CreateChild(std::move(name));
    auto& r = o.Rect();
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    r.pivot = {0.5f, 0.5f};
    // The anchors span the parent, so this is a correction to the parent's size: left 10 and right
    // 30 in a parent 200 wide give a width of 160 and a centre moved by -10, with edges at 10 and
    // 170.
    r.sizeDelta = {-(left + right), -(top + bottom)};
    r.anchoredPosition = {(left - right) / 2, (bottom - top) / 2};
    return o;
}

engine::Object& UiKit::Anchored(engine::Object& parent, std::string name, engine::Vec2 anchor, engine::Vec2 size,
                                engine::Vec2 offset) {
    engine::Object& o = parent.CreateChild(std::move(name));
    auto& r = o.Rect();
    r.anchorMin = anchor;
    r.anchorMax = anchor;
    // Anchor {1, 1} with offset {-10, -10} puts the child's top right corner 10 inside the
    // parent's.
    r.pivot = anchor;
    r.sizeDelta = size;
    r.anchoredPosition = offset;
    return o;
}

engine::Object& UiKit::TopBand(engine::Object& parent, std::string name, float top, float height) {
    engine::Object& o = parent.CreateChild(std::move(name));
    auto& r = o.Rect();
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.pivot = {0.5f, 1};
    r.sizeDelta = {0, height};
    // y grows upwards, so a distance below the top is negative.
    r.anchoredPosition = {0, -top};
    return o;
}

engine::Object& UiKit::BottomBand(engine::Object& parent, std::string name, float bottom, float height) {
    engine::Object& o = parent.CreateChild(std::move(name));
    auto& r = o.Rect();
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 0};
    r.pivot = {0.5f, 0};
    r.sizeDelta = {0, height};
    r.anchoredPosition = {0, bottom};
    return o;
}

engine::ui::Image& UiKit::Fill(engine::Object& object, engine::Color color, float radius) {
    auto& image = object.AddComponent<engine::ui::Image>();
    image.color = color;
    image.cornerRadius = radius;
    image.raycastTarget = false;
    return image;
}

engine::ui::Text& UiKit::Label(engine::Object& object, std::string text, float size, engine::Color color,
                               engine::ui::FontStyle style, engine::ui::HorizontalAlignment horizontal,
                               engine::ui::VerticalAlignment vertical) {
    auto& label = object.AddComponent<engine::ui::Text>();
    label.SetText(std::move(text));
    label.SetFontSize(size);
    label.SetFontStyle(style);
    label.SetAlignment(horizontal, vertical);
    label.color = color;
    label.raycastTarget = false;
    return label;
}
