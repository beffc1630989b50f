/*
 * Refits the card grid on each update: the screen's orientation sets the canvas scaling, then the
 * grid's current width gives the column count and equal side paddings. Canvas and grid are handled
 * independently, so either may be absent.
 */
#include "app/home/GridColumnsFitter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/UiSystem.h"

int GridColumnsFitter::ColumnsFor(float width, float cellWidth, float spacing) {
    const float step = cellWidth + spacing;
    if (step <= 0) return 1;
    // n columns need n * cellWidth + (n + 1) * spacing, hence n <= (width - spacing) / step. Width
    // 740, cells 220, spacing 20: 720 / 240 gives 3. The 0.001 keeps rounding from turning such an
    // exact fit into 2.
    return std::max(1, static_cast<int>(std::floor((width - spacing + 0.001f) / step)));
}

void GridColumnsFitter::Update() {
    if (engine::ui::Canvas* c = canvas.Get()) {
        const auto& ui = engine::ui::UiSystem::Of(GetEngine());
        const bool landscape = ui.ScreenWidth() > ui.ScreenHeight();
        const engine::Vec2 reference = landscape ? engine::Vec2{1280, 720} : engine::Vec2{720, 1280};
        // 1 scales the canvas by height, 0 by width.
        const float match = landscape ? 1.0f : 0.0f;
        if (c->referenceResolution != reference) c->referenceResolution = reference;
        if (c->matchWidthOrHeight != match) c->matchWidthOrHeight = match;
    }
    engine::ui::GridLayoutGroup* layout = grid.Get();
    if (!layout) return;
    const float width = layout->GetObject().Rect().LocalRect().width;
    const int columns = ColumnsFor(width, layout->cellSize.x, layout->spacing.x);
    const float used =
        static_cast<float>(columns) * layout->cellSize.x + static_cast<float>(columns - 1) * layout->spacing.x;
    // In the same example 3 columns use 700, leaving 20 a side. The lower bound matters when a
    // single column is wider than the grid, which would make the padding negative.
    const float side = std::max(0.0f, std::floor((width - used) / 2));
    // Plain fields: layout sees a change at its next pass and only then lays the grid out.
    if (layout->constraint != engine::ui::GridConstraint::FixedColumnCount)
        layout->constraint = engine::ui::GridConstraint::FixedColumnCount;
    if (layout->constraintCount != columns) layout->constraintCount = columns;
    if (layout->padding.left != side) layout->padding.left = side;
    if (layout->padding.right != side) layout->padding.right = side;
    if (layout->childAlignment != engine::ui::Alignment::UpperLeft)
        layout->childAlignment = engine::ui::Alignment::UpperLeft;
}
