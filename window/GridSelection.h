#pragma once
#include "GridRect.h"
#include "engine/UnitChlMask.h"

// The grid's selection of channels (byte = unit row, bit = channel) and how
// the mouse changes it: a rubber band replaces it, or adds to it when Shift
// was held at the press; Ctrl toggles one cell; a right click on an
// unselected cell selects only that cell.
class CGridSelection {
public:
    const st_UnitChlMask& Mask() const { return m_mask; }
    bool IsSelected(int row, int col) const;
    bool IsSelected(const SGridCell& cell) const { return IsSelected(cell.row, cell.col); }
    int Count() const;

    void Clear();
    void SelectOnly(const SGridCell& cell);
    void Toggle(const SGridCell& cell);

    // A band starts: without `add` it will replace the selection, with it
    // the band's cells are added to what is selected now.
    void BeginBand(bool add);
    // The band changed (content coordinates, any orientation): the selection
    // becomes what it was at the start (or nothing) plus the band's cells.
    void ApplyBand(const SGridRect& contentBand, int units);

private:
    void Set(const SGridCell& cell, bool on);

    st_UnitChlMask m_mask{};
    st_UnitChlMask m_base{};
};
