/*
 * Converts between grid rows and columns and pixel areas by fixed cell sizes. CellRect is the base
 * for indicators and for the exact test in CellsInBand, where RowsTouched first narrows the rows;
 * HitTest goes the other way by division.
 */
#include "GridGeometry.h"

#include <algorithm>

SGridRect CGridGeometry::CellRect(int row, int col)
{
    const int x = kCellWidth * col;
    const int y = kCellHeight * row;
    return {x, y, x + kCellWidth, y + kCellHeight};
}

SGridRect CGridGeometry::IndicatorRect(int row, int col)
{
    const SGridRect cell = CellRect(row, col);
    const int x = cell.left + kIndicatorLeft;
    const int y = cell.top + kIndicatorTop;
    return {x, y, x + kIndicatorWidth, y + kIndicatorHeight};
}

SGridRect CGridGeometry::PanelRect(int row)
{
    const int y = kCellHeight * row;
    return {kPanelLeft, y, kPanelLeft + kPanelWidth, y + kCellHeight};
}

SGridPoint CGridGeometry::ContentSize(int units)
{
    if (units < 1) return {1, 1};
    return {kContentWidth, units * kScrollPitch};
}

std::optional<SGridCell> CGridGeometry::HitTest(SGridPoint content, int units)
{
    // Checked before dividing, because division rounds towards zero and -5 / 80 would land in
    // column 0.
    if (content.x < 0 || content.y < 0) return std::nullopt;
    const int col = content.x / kCellWidth;
    const int row = content.y / kCellHeight;
    if (col >= kColumns || row >= units) return std::nullopt;
    return SGridCell{row, col};
}

std::vector<SGridCell> CGridGeometry::CellsInBand(const SGridRect& band, int units)
{
    std::vector<SGridCell> cells;
    const SGridRect b = band.Normalized();
    // A band without area selects nothing, so a plain click needs HitTest.
    if (b.IsEmpty() || units < 1) return cells;
    int first = 0;
    int end = 0;
    RowsTouched(b, units, first, end);
    for (int row = first; row < end; ++row)
        for (int col = 0; col < kColumns; ++col)
            if (CellRect(row, col).Intersects(b)) cells.push_back({row, col});
    return cells;
}

void CGridGeometry::RowsTouched(const SGridRect& area, int units, int& first, int& end)
{
    const SGridRect a = area.Normalized();
    first = std::clamp(a.top / kCellHeight, 0, std::max(units, 0));
    // The bottom edge is exclusive: a bottom of 90 ends at pixel 89 and touches one row, 91
    // touches two.
    const int lastPixel = a.bottom - 1;
    end = lastPixel < 0 ? 0 : std::clamp(lastPixel / kCellHeight + 1, 0, std::max(units, 0));
    if (end < first) end = first;
}
