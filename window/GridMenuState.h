#pragma once
#include <array>
#include <vector>

#include "ChannelCommandIds.h"
#include "GridRect.h"
#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"
#include "records/Types.h"

// One item of the grid's context menu: its command id, the string-table
// entry of its caption and whether a separator follows it.
struct SGridMenuItem {
    int nId;
    u32 nCaptionId;
    bool bSeparatorAfter;
};

// The grid's context menu: its items and which of them are gray for the
// cell it was opened on and the other selected cells.
class CGridMenuState {
public:
    // State flags: the clicked channel idle (and finished) or running;
    // another selected channel idle or running.
    enum : u32 {
        kClickedIdle = 0x1,
        kClickedRunning = 0x100,
        kClickedFinished = 0x8000,
        kOtherIdle = 0x11,
        kOtherRunning = 0x1100,
    };

    static const std::array<SGridMenuItem, 13>& Items();

    // The state for the clicked cell, weighing every other selected cell of
    // the line (a start must not be offered while any selected channel runs).
    static u32 Compute(const SLineView& line, const st_UnitChlMask& selection, const SGridCell& clicked);
    static bool IsGrayed(u32 state, int id);
    static std::vector<int> Grayed(u32 state);
};
