#pragma once

#include <string>

#include "engine/core/Math.h"
#include "engine/ui/Text.h"

namespace engine {
class Object;
}
namespace engine::ui {
class Image;
}

// The few placements and controls every screen of the app is made of, so that the scene
// builders read as a description of the screen rather than as anchor arithmetic.
class UiKit {
public:
    UiKit() = delete;

    // A child stretched over its parent, kept the given distances from each edge.
    static engine::Object& Inset(engine::Object& parent, std::string name, float left, float top, float right,
                                 float bottom);
    // A child of a fixed size whose pivot sits at `anchor` (fractions of the parent, y up),
    // moved by `offset`.
    static engine::Object& Anchored(engine::Object& parent, std::string name, engine::Vec2 anchor, engine::Vec2 size,
                                    engine::Vec2 offset = {0, 0});
    // A full-width band of the parent: its top edge `top` below the parent's top, or its
    // bottom edge `bottom` above the parent's bottom.
    static engine::Object& TopBand(engine::Object& parent, std::string name, float top, float height);
    static engine::Object& BottomBand(engine::Object& parent, std::string name, float bottom, float height);

    // A plain colour, with rounded corners when radius > 0; it catches no pointer.
    static engine::ui::Image& Fill(engine::Object& object, engine::Color color, float radius = 0);
    // A label that catches no pointer.
    static engine::ui::Text& Label(engine::Object& object, std::string text, float size, engine::Color color,
                                   engine::ui::FontStyle style = engine::ui::FontStyle::Normal,
                                   engine::ui::HorizontalAlignment horizontal = engine::ui::HorizontalAlignment::Start,
                                   engine::ui::VerticalAlignment vertical = engine::ui::VerticalAlignment::Middle);
};
