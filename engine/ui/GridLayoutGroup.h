#pragma once

#include <optional>

#include "engine/core/Math.h"
#include "engine/ui/LayoutGroup.h"

namespace engine::ui {

enum class GridCorner { UpperLeft, UpperRight, LowerLeft, LowerRight };
enum class GridAxis { Horizontal, Vertical };
enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };

// Puts the children in cells of one size, filling rows (or columns) from a start corner. With
// Flexible, as many columns as fit the group's width. The children's own sizes do not matter:
// each gets a cell, so nothing inside a card makes the grid lay out again.
class GridLayoutGroup final : public LayoutGroup {
public:
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    GridCorner startCorner = GridCorner::UpperLeft;
    GridAxis startAxis = GridAxis::Horizontal;
    GridConstraint constraint = GridConstraint::Flexible;
    int constraintCount = 2;
    // Cells left empty before the first child and after the last: a listing that makes objects
    // only for the cells near its viewport keeps the places, and the size, of all the others.
    int cellsBefore = 0;
    int cellsAfter = 0;

    float MinSize(int axis) override;
    float PreferredSize(int axis) override;
    bool DependsOnChildSizes() const override { return false; }
    // Of the last pass.
    int ColumnCount() const { return _columns; }
    int RowCount() const { return _rows; }
    // The place the last pass gave cell `index` (counting the empty cells before the first
    // child), in the group's own rect space like a child's LocalRect in it: a division over the
    // regular rows, so an empty cell has its place as well as a child's. None before the first
    // pass and past the last cell.
    std::optional<Rect> CellRect(int index) const;

protected:
    void Run() override;
    bool SettingsChanged() override;

private:
    int CountTakingPart() const;
    int ColumnsForWidth(float width) const;
    float Length(int axis, int cells) const;

    int _columns = 0;
    int _rows = 0;
    // The last pass's arrangement, for CellRect.
    struct Arrangement {
        int cells = 0;
        int perMainAxis = 1;
        int actualX = 1;
        int actualY = 1;
        float startX = 0;
        float startY = 0;
        Vec2 cellSize;
        Vec2 spacing;
        GridCorner startCorner = GridCorner::UpperLeft;
        GridAxis startAxis = GridAxis::Horizontal;
        // Of cell `index` from the own rect's top-left corner, downwards.
        Vec2 TopLeft(int index) const;
    };
    std::optional<Arrangement> _arrangement;
    Vec2 _cellSize{-1, -1};
    Vec2 _spacing{-1, -1};
    GridCorner _startCorner = GridCorner::UpperLeft;
    GridAxis _startAxis = GridAxis::Horizontal;
    GridConstraint _constraint = GridConstraint::Flexible;
    int _constraintCount = -1;
    int _cellsBefore = -1;
    int _cellsAfter = -1;
};

}  // namespace engine::ui
