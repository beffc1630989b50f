/*
 * Lays children out in equal cells and reports the size such a grid needs. Run turns the
 * constraint and the group's size into line counts, stores them with the start offsets as an
 * arrangement, and places children from it. CellRect later answers from that same arrangement, so
 * it agrees with the last pass even if the public settings have changed since. The empty cells
 * before and after count towards sizes and positions but have no child to place.
 */
#include "engine/ui/GridLayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "engine/core/Object.h"
#include "engine/ui/LayoutUtility.h"

namespace engine::ui {

namespace {

// Division rounded up, so a part-filled line counts as a whole one: 7 cells in lines of 3 need 3
// lines.
int CeilDiv(int a, int b) { return b <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

bool GridLayoutGroup::SettingsChanged() {
    // The base runs first and unconditionally, so its own stored settings are refreshed even when
    // a grid setting differs too.
    bool changed = LayoutGroup::SettingsChanged();
    changed = changed || cellSize != _cellSize || spacing != _spacing || startCorner != _startCorner ||
              startAxis != _startAxis || constraint != _constraint || constraintCount != _constraintCount ||
              cellsBefore != _cellsBefore || cellsAfter != _cellsAfter;
    _cellSize = cellSize;
    _spacing = spacing;
    _startCorner = startCorner;
    _startAxis = startAxis;
    _constraint = constraint;
    _constraintCount = constraintCount;
    _cellsBefore = cellsBefore;
    _cellsAfter = cellsAfter;
    return changed;
}

int GridLayoutGroup::CountTakingPart() const {
    int count = 0;
    GetObject().ForEachChild([&count](const Object& child) {
        if (child.ActiveSelf() && !layout::IgnoresLayout(child)) ++count;
    });
    return count + std::max(0, cellsBefore) + std::max(0, cellsAfter);
}

int GridLayoutGroup::ColumnsForWidth(float width) const {
    float step = cellSize.x + spacing.x;
    if (step <= 0) return INT_MAX;
    // n columns have only n - 1 gaps, so one spacing is added before dividing: width 320, no
    // padding, cells of 100 and spacing 10 give 330 / 110 = 3. The small addend keeps a rounding
    // error from losing a column that fits exactly, and at least one column is kept.
    return std::max(1, static_cast<int>(std::floor((width - padding.Horizontal() + spacing.x + 0.001f) / step)));
}

float GridLayoutGroup::Length(int axis, int cells) const {
    float paddingSum = axis == 0 ? padding.Horizontal() : padding.Vertical();
    if (cells <= 0) return paddingSum;
    float cell = axis == 0 ? cellSize.x : cellSize.y;
    float gap = axis == 0 ? spacing.x : spacing.y;
    return paddingSum + cell * static_cast<float>(cells) + gap * static_cast<float>(cells - 1);
}

float GridLayoutGroup::MinSize(int axis) {
    // Unless the column count is fixed, the grid can narrow down to a single column.
    if (axis == 0 && constraint != GridConstraint::FixedColumnCount) return Length(0, 1);
    return PreferredSize(axis);
}

float GridLayoutGroup::PreferredSize(int axis) {
    if (constraint != GridConstraint::Flexible && constraintCount < 1)
        throw std::invalid_argument("grid constraint count must be at least 1, is " + std::to_string(constraintCount));
    int n = CountTakingPart();
    if (axis == 0) {
        // With no constraint the width aims at a roughly square grid: 10 cells ask for 4 columns,
        // as the root of 10 is about 3.16.
        int columns = constraint == GridConstraint::FixedColumnCount ? constraintCount
                      : constraint == GridConstraint::FixedRowCount
                          ? CeilDiv(n, constraintCount)
                          : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        return Length(0, columns);
    }
    // The flexible row count reads the group's current width, so the width has to be settled
    // before the height is asked for.
    int rows = constraint == GridConstraint::FixedColumnCount ? CeilDiv(n, constraintCount)
               : constraint == GridConstraint::FixedRowCount
                   ? constraintCount
                   : CeilDiv(n, ColumnsForWidth(GetObject().Rect().LocalRect().width));
    return Length(1, rows);
}

void GridLayoutGroup::Run() {
    // This throws before BeginPass, so a bad count leaves no pass half done.
    if (constraint != GridConstraint::Flexible && constraintCount < 1)
        throw std::invalid_argument("grid constraint count must be at least 1, is " + std::to_string(constraintCount));
    std::vector<Object*> children = BeginPass();
    const int before = std::max(0, cellsBefore);
    const int placed = static_cast<int>(children.size());
    const int n = placed + before + std::max(0, cellsAfter);
    const Rect own = PassRect();

    int countX, countY;
    if (constraint == GridConstraint::FixedColumnCount) {
        countX = constraintCount;
        countY = CeilDiv(n, countX);
    } else if (constraint == GridConstraint::FixedRowCount) {
        countY = constraintCount;
        countX = CeilDiv(n, countY);
    } else {
        countX = ColumnsForWidth(own.width);
        float stepY = cellSize.y + spacing.y;
        countY = stepY <= 0 ? INT_MAX
                            : std::max(1, static_cast<int>(std::floor(
                                              (own.height - padding.Vertical() + spacing.y + 0.001f) / stepY)));
    }

    // perMainAxis is where a line wraps, while actualX and actualY size the block that gets
    // aligned. With room for 5 columns but 2 cells, the block is 2 wide, so centring works on the
    // cells in use and not on empty columns.
    int perMainAxis, actualX, actualY;
    if (startAxis == GridAxis::Horizontal) {
        perMainAxis = std::max(1, countX);
        actualX = std::clamp(countX, 1, std::max(1, n));
        actualY = std::clamp(countY, 1, std::max(1, CeilDiv(n, perMainAxis)));
    } else {
        perMainAxis = std::max(1, countY);
        actualY = std::clamp(countY, 1, std::max(1, n));
        actualX = std::clamp(countX, 1, std::max(1, CeilDiv(n, perMainAxis)));
    }
    // Lines across the start axis are counted by need, not by fit: 10 cells in 3 columns are 4
    // rows, even when the height holds 2 and actualY is 2.
    _columns = n == 0 ? 0 : (startAxis == GridAxis::Horizontal ? actualX : CeilDiv(n, perMainAxis));
    _rows = n == 0 ? 0 : (startAxis == GridAxis::Horizontal ? CeilDiv(n, perMainAxis) : actualY);

    // Length includes the padding, which is taken off again here because StartOffset is given the
    // size of the cells alone.
    float startX = StartOffset(0, Length(0, actualX) - padding.Horizontal());
    float startY = StartOffset(1, Length(1, actualY) - padding.Vertical());
    _arrangement =
        Arrangement{n, perMainAxis, actualX, actualY, startX, startY, cellSize, spacing, startCorner, startAxis};
    for (int i = before; i < before + placed; ++i) {
        // Cell indices include the leading empty cells, while OrdinalAt counts placed children
        // only, hence the shift by `before`.
        const Vec2 at = _arrangement->TopLeft(i);
        Place(OrdinalAt(static_cast<size_t>(i - before)), at.x, at.y, cellSize.x, cellSize.y);
    }
    EndPass();
}

Vec2 GridLayoutGroup::Arrangement::TopLeft(int index) const {
    // With 3 cells a line, index 4 is column 1, row 1 when filling rows. Right or lower start
    // corners then mirror the column or row within the block.
    int x = startAxis == GridAxis::Horizontal ? index % perMainAxis : index / perMainAxis;
    int y = startAxis == GridAxis::Horizontal ? index / perMainAxis : index % perMainAxis;
    if (startCorner == GridCorner::UpperRight || startCorner == GridCorner::LowerRight) x = actualX - 1 - x;
    if (startCorner == GridCorner::LowerLeft || startCorner == GridCorner::LowerRight) y = actualY - 1 - y;
    return {startX + (cellSize.x + spacing.x) * static_cast<float>(x),
            startY + (cellSize.y + spacing.y) * static_cast<float>(y)};
}

std::optional<Rect> GridLayoutGroup::CellRect(int index) const {
    if (!_arrangement || index < 0 || index >= _arrangement->cells) return std::nullopt;
    const Arrangement& a = *_arrangement;
    const Vec2 at = a.TopLeft(index);
    // From the rect's top-left corner as it is now, which the children's anchors follow.
    const Rect own = GetObject().Rect().LocalRect();
    // TopLeft measures downwards but rect space has y up, so the offset and the cell height are
    // both subtracted from the top edge to reach the cell's lower edge.
    return Rect{own.x + at.x, own.y + own.height - at.y - a.cellSize.y, a.cellSize.x, a.cellSize.y};
}

}  // namespace engine::ui
