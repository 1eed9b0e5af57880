/*
 * Keeps the selected channels as one bit mask and edits it by cell or by rubber band. BeginBand
 * must come before the ApplyBand calls of a drag, as it fixes the mask they start from.
 */
#include "GridSelection.h"

#include <bit>

#include "GridGeometry.h"

bool CGridSelection::IsSelected(int row, int col) const
{
    // Checked first, because a negative shift count is undefined.
    if (col < 0 || col >= CGridGeometry::kColumns) return false;
    return (m_mask.Get(row) >> col) & 1;
}

int CGridSelection::Count() const
{
    int count = 0;
    for (u8 byte : m_mask.byChlMask) count += std::popcount(byte);
    return count;
}

void CGridSelection::Clear() { m_mask = st_UnitChlMask{}; }

void CGridSelection::Set(const SGridCell& cell, bool on)
{
    if (cell.col < 0 || cell.col >= CGridGeometry::kColumns) return;
    const u8 bit = static_cast<u8>(1u << cell.col);
    const u8 old = m_mask.Get(cell.row);
    m_mask.Set(cell.row, static_cast<u8>(on ? old | bit : old & ~bit));
}

void CGridSelection::SelectOnly(const SGridCell& cell)
{
    Clear();
    Set(cell, true);
}

void CGridSelection::Toggle(const SGridCell& cell) { Set(cell, !IsSelected(cell)); }

void CGridSelection::BeginBand(bool add) { m_base = add ? m_mask : st_UnitChlMask{}; }

void CGridSelection::ApplyBand(const SGridRect& contentBand, int units)
{
    // Each call restarts from the base, so cells the shrinking band has left lose their selection
    // again.
    m_mask = m_base;
    for (const SGridCell& cell : CGridGeometry::CellsInBand(contentBand, units)) Set(cell, true);
}
