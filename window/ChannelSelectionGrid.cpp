/*
 * Computes where the controls of a selection grid lie, how far it scrolls and which boxes are
 * ticked. Each unit's ticks are one byte with channel c in bit c, which Mask copies out unit by
 * unit.
 */
#include "ChannelSelectionGrid.h"

#include <algorithm>

// m_ticks takes its size from the clamped m_nUnits, so that member has to stay declared first.
CChannelSelectionGrid::CChannelSelectionGrid(int unitCount)
    : m_nUnits(std::clamp(unitCount, 0, st_UnitChlMask::kUnits)), m_ticks(size_t(m_nUnits), 0)
{
}

CChannelSelectionGrid::Place CChannelSelectionGrid::PlaceAt(int index, int pos) const
{
    Place place;
    if (index < 0 || index >= ControlCount()) return place;
    // Index 20 is unit 2, column 2: x is 110 and y is 90 less the scroll position.
    const int unit = index / kPerRow;
    const int column = index % kPerRow;
    place.x = column == 8 ? kButtonX : 10 + kColumnPitch * column;
    place.y = 10 + kRowPitch * unit - pos;
    place.width = column == 8 ? kButtonWidth : kBoxWidth;
    place.shown = kRowPitch * unit < pos + kVisibleHeight;
    return place;
}

CChannelSelectionGrid::Place CChannelSelectionGrid::StartPlace(int index) const
{
    Place place = PlaceAt(index, 0);
    // Stricter than PlaceAt, as the whole control must fit. The index is tested again because the
    // default place, at y 0, would pass the height test.
    place.shown = index >= 0 && index < ControlCount() && place.y + kHeight <= kVisibleHeight;
    return place;
}

int CChannelSelectionGrid::Scrolled(int pos, Scroll code, int thumb) const
{
    switch (code) {
    case Scroll::LineUp: pos -= 10; break;
    case Scroll::LineDown: pos += 10; break;
    case Scroll::PageUp: pos -= 50; break;
    case Scroll::PageDown: pos += 50; break;
    case Scroll::Thumb: pos = thumb; break;
    case Scroll::Other: break;
    }
    // A line up from 4 gives -6 and ends at 0.
    return std::clamp(pos, 0, ScrollRange());
}

bool CChannelSelectionGrid::IsTicked(int unit, int channel) const
{
    if (unit < 0 || unit >= m_nUnits || channel < 0 || channel > 7) return false;
    return (m_ticks[size_t(unit)] >> channel) & 1;
}

void CChannelSelectionGrid::SetTicked(int unit, int channel, bool ticked)
{
    if (unit < 0 || unit >= m_nUnits || channel < 0 || channel > 7) return;
    const u8 bit = u8(1u << channel);
    m_ticks[size_t(unit)] = ticked ? u8(m_ticks[size_t(unit)] | bit) : u8(m_ticks[size_t(unit)] & ~bit);
}

void CChannelSelectionGrid::InvertRow(int unit)
{
    // The complement is computed as an int; the cast keeps the low eight bits, so 0x05 becomes
    // 0xFA.
    if (unit >= 0 && unit < m_nUnits) m_ticks[size_t(unit)] = u8(~m_ticks[size_t(unit)]);
}

st_UnitChlMask CChannelSelectionGrid::Mask() const
{
    st_UnitChlMask mask;
    for (int u = 0; u < m_nUnits; ++u) mask.Set(u, m_ticks[size_t(u)]);
    return mask;
}
