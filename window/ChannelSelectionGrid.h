#pragma once
#include <vector>

#include "engine/UnitChlMask.h"

// The grid of the channel selection dialog without its window: one row per
// unit with eight channel boxes and the unit's button, their ids and places
// at a scroll position, the scrolling, the row inversion and the mask the
// ticks make.
class CChannelSelectionGrid {
public:
    static constexpr int kFirstId = 5000;
    static constexpr int kPerRow = 9;        // eight boxes, then the unit button
    static constexpr int kVisibleHeight = 200;
    static constexpr int kRowPitch = 40;
    static constexpr int kColumnPitch = 50;
    static constexpr int kBoxWidth = 30;
    static constexpr int kButtonX = 410;
    static constexpr int kButtonWidth = 90;
    static constexpr int kHeight = 20;

    // At most one row per byte of the mask.
    explicit CChannelSelectionGrid(int unitCount);

    int UnitCount() const { return m_nUnits; }
    int ControlCount() const { return m_nUnits * kPerRow; }
    static int ControlId(int unit, int column) { return kFirstId + kPerRow * unit + column; }

    struct Place {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = kHeight;
        bool shown = false;
    };
    // Control `index` (creation order) when the dialog starts: shown when it
    // ends inside the visible band.
    Place StartPlace(int index) const;
    // Control `index` at scroll position `pos`: rows scrolled above the top
    // stay shown (clipped by the dialog).
    Place PlaceAt(int index, int pos) const;

    int ScrollRange() const { return kRowPitch * m_nUnits; }
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Thumb, Other };
    // The new position after a scroll request, within 0 and the range.
    int Scrolled(int pos, Scroll code, int thumb) const;

    bool IsTicked(int unit, int channel) const;
    void SetTicked(int unit, int channel, bool ticked);
    // The unit button: every box of the row flips.
    void InvertRow(int unit);
    st_UnitChlMask Mask() const;

private:
    int m_nUnits;
    std::vector<u8> m_ticks;
};
