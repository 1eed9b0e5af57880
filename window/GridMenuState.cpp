/*
 * Reduces the clicked cell and the selected channels to a bit state, and that state to the menu
 * items to gray. Compute sets flags for the clicked channel and ORs in one for each other selected
 * cell; IsGrayed judges one command by the result, and Grayed asks it about each entry of Items.
 */
#include "GridMenuState.h"

#include <algorithm>

#include "GridGeometry.h"

using namespace ChannelCommandId;

namespace {

const SChannelView* Channel(const SLineView& line, int row, int col)
{
    if (row < 0 || row >= static_cast<int>(line.units.size()) || col < 0 || col >= SUnitView::kChannels)
        return nullptr;
    return &line.units[static_cast<size_t>(row)].channels[col];
}

} // namespace

const std::array<SGridMenuItem, 13>& CGridMenuState::Items()
{
    // The caption of each item is the string-table entry of its command id.
    static const std::array<SGridMenuItem, 13> items{{
        {kStart, kStart, false},
        {kBatchStart, kBatchStart, true},
        {kStop, kStop, false},
        {kResume, kResume, false},
        {kJump, kJump, false},
        {kMove, kMove, true},
        {kChangeProgram, kChangeProgram, false},
        {kCopySteps, kCopySteps, true},
        {kChannelInfo, kChannelInfo, true},
        {kBackupSettings, kBackupSettings, false},
        {kBackupNow, kBackupNow, false},
        {kExportExcel, kExportExcel, false},
        {kOpenData, kOpenData, false},
    }};
    return items;
}

u32 CGridMenuState::Compute(const SLineView& line, const st_UnitChlMask& selection, const SGridCell& clicked)
{
    const SChannelView* channel = Channel(line, clicked.row, clicked.col);
    u32 state;
    // A clicked cell outside the line counts as idle and not finished.
    if (channel && channel->bRunning)
        state = kClickedRunning;
    else
        state = channel && channel->display.bFinished ? kClickedIdle | kClickedFinished : kClickedIdle;

    // Capped by the line's units as well as the mask, so bits of units the line lacks are ignored
    // and the unchecked lookup below gets an existing row.
    const int rows = std::min(static_cast<int>(line.units.size()), st_UnitChlMask::kUnits);
    for (int row = 0; row < rows; ++row) {
        const u8 mask = selection.Get(row);
        if (!mask) continue;
        for (int col = 0; col < CGridGeometry::kColumns; ++col) {
            if (!((mask >> col) & 1) || (row == clicked.row && col == clicked.col)) continue;
            state |= Channel(line, row, col)->bRunning ? kOtherRunning : kOtherIdle;
        }
    }
    return state;
}

bool CGridMenuState::IsGrayed(u32 state, int id)
{
    // The other-cell flags contain the clicked ones: 0x11 holds 0x1 and 0x1100 holds 0x100. An
    // idle clicked cell with another one running gives 0x1 | 0x1100 = 0x1101, which has both bits.
    // Past this test the clicked cell's own state stands for all.
    if ((state & 0x101) == 0x101) // running and idle channels mixed
        return id == kStart || id == kBatchStart || id == kJump || id == kChannelInfo || id == kOpenData;
    if (state & kClickedIdle)
        return id == kStop || id == kJump || id == kChangeProgram || (id == kResume && (state & kClickedFinished));
    // the clicked channel runs
    if (id == kStart || id == kBatchStart || id == kResume) return true;
    // Equal only when another channel runs too: 0x100 | 0x1100 is 0x1100, while a lone running
    // channel gives 0x100 and keeps both items.
    return state == kOtherRunning && (id == kChannelInfo || id == kOpenData);
}

std::vector<int> CGridMenuState::Grayed(u32 state)
{
    std::vector<int> grayed;
    for (const SGridMenuItem& item : Items())
        if (IsGrayed(state, item.nId)) grayed.push_back(item.nId);
    return grayed;
}
