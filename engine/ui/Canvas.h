#pragma once

#include "engine/core/Math.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

// The root of a screen-space UI, on a root object. World units are screen pixels; the canvas
// scales its own units from a reference size so that a layout made for a portrait phone of
// the reference size fills any screen: matching the width (0), the height (1), or a blend in
// between. The canvas sets its object's rect to cover the screen: lower-left corner at
// (0, 0), the screen size in pixels. Children lay out in canvas units.
class Canvas final : public UiComponent {
public:
    Vec2 referenceResolution{720, 1280};
    float matchWidthOrHeight = 0;
    // Canvases draw in ascending order (and take the pointer in descending order).
    int sortingOrder = 0;

    // Screen pixels per canvas unit, as of the last layout pass.
    float ScaleFactor() const { return _scale; }
    // The canvas in its own units.
    Vec2 Size() const;
    // The scale factor for a screen: 2^lerp(log2(w / refW), log2(h / refH), match).
    static float ScaleFor(Vec2 screen, Vec2 reference, float match);

protected:
    void OnUiEnable() override;

private:
    friend class UiSystem;
    // Sets the object's rect for the screen; true when it changed.
    bool Apply(int screenWidth, int screenHeight);
    float _scale = 1;
};

}  // namespace engine::ui
