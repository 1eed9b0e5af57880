#pragma once
#include <optional>
#include <vector>

#include "GridRect.h"

// Where the channel grid puts its cells, indicators and unit panels, in
// content coordinates (before scrolling): one row of eight cells per unit,
// the unit's panel at the right end of the row.
class CGridGeometry {
public:
    static constexpr int kColumns = 8;
    static constexpr int kCellWidth = 80;
    static constexpr int kCellHeight = 90;
    // The scroll range gives every unit 99 pixels, more than its 90-pixel row.
    static constexpr int kScrollPitch = 99;
    static constexpr int kContentWidth = 768;
    static constexpr int kPanelLeft = 642;
    static constexpr int kPanelWidth = 80;
    static constexpr int kPanelTextLeft = 647;
    static constexpr int kIndicatorLeft = 8;
    static constexpr int kIndicatorTop = 11;
    static constexpr int kIndicatorWidth = 5;
    static constexpr int kIndicatorHeight = 12;

    static SGridRect CellRect(int row, int col);
    static SGridRect IndicatorRect(int row, int col);
    // The panel's area is its bitmap's: 80 x 90 at the row's right end.
    static SGridRect PanelRect(int row);
    // 768 x units * 99; 1 x 1 without units.
    static SGridPoint ContentSize(int units);
    // The cell under a content point among `units` rows; none off the cells.
    static std::optional<SGridCell> HitTest(SGridPoint content, int units);
    // Every cell whose rectangle meets the band (normalised first).
    static std::vector<SGridCell> CellsInBand(const SGridRect& band, int units);
    // The first and one-past-last rows that a content rectangle touches.
    static void RowsTouched(const SGridRect& area, int units, int& first, int& end);
};
