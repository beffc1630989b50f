#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine::ui {
class Canvas;
class GridLayoutGroup;
}  // namespace engine::ui

// Keeps the card grid as wide as the screen allows: as many columns as fit the grid's width
// with at least one spacing at each side, the columns centred as a block and filled from the
// left, so a lone card sits in the first column. In landscape the canvas takes its units from
// the screen's height (the portrait reference turned on its side), so a wide screen shows
// more columns rather than bigger cards. Its per-frame work is a few numbers.
class GridColumnsFitter : public engine::Behaviour {
public:
    engine::Weak<engine::ui::GridLayoutGroup> grid;
    engine::Weak<engine::ui::Canvas> canvas;

    void Update() override;
    // It follows the screen and the grid's width, which only other work changes.
    bool NeedsFrames() const override { return false; }
    // The columns of `cellWidth` with `spacing` between them that fit `width`, keeping a
    // spacing at each side; at least one.
    static int ColumnsFor(float width, float cellWidth, float spacing);
};
