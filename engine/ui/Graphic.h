#pragma once

#include "engine/core/Math.h"
#include "engine/core/Weak.h"
#include "engine/ui/PointerHandlers.h"
#include "engine/ui/UiComponent.h"

namespace engine::gfx {
class DrawList;
}

namespace engine::ui {

class Button;
class UiSystem;
struct VisibleNode;

struct DrawContext {
    gfx::DrawList& list;
    UiSystem& ui;
    float screenHeight;
};

// Something drawn for its object: an image, a raw image or a text. One graphic an object.
class Graphic : public UiComponent, public RaycastTarget {
public:
    Color color{1, 1, 1, 1};
    // Whether the pointer lands on it; a label on a button can leave it on, the press then goes
    // to the button above it.
    bool raycastTarget = true;

    bool IsRaycastTarget() const override { return raycastTarget; }
    // What a layout or size fitter reads from this graphic, per axis.
    virtual float PreferredSize(int axis) { return 0; }
    // The preferred height at a given width (wrapped text); the plain preferred height elsewhere.
    virtual float PreferredHeightAt(float width) { return PreferredSize(1); }
    virtual void Populate(DrawContext& context, const VisibleNode& node) = 0;
    // The colour drawn: the colour, times the look of a button that targets this graphic,
    // with the alpha of the canvas groups above.
    Color DrawColor(float groupAlpha) const;

protected:
    // The content changed so that the preferred size may have.
    void ContentChanged();
    // Becomes the look of a button on its object that has no target yet.
    void OnUiEnable() override;

private:
    friend class Button;
    Weak<Button> _tintSource;
};

}  // namespace engine::ui
