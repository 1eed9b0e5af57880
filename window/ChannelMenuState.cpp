/*
 * Works out which menu commands are disabled from the state of the clicked channel and of one
 * other selected channel. The search stops at the first other channel, so later ones have no
 * influence.
 */
#include "ChannelMenuState.h"

#include "ChannelCommandIds.h"

std::optional<bool> CChannelMenuState::FirstOtherSelectedRunning(const SLineView& line,
                                                                 const st_UnitChlMask& selection, int row, int col)
{
    for (int u = 0; u < int(line.units.size()) && u < st_UnitChlMask::kUnits; ++u) {
        for (int k = 0; k < SUnitView::kChannels; ++k) {
            if (!(selection.Get(u) & (1u << k)) || (u == row && k == col)) continue;
            return line.units[size_t(u)].channels[k].bRunning;
        }
    }
    return std::nullopt;
}

std::set<int> CChannelMenuState::Grayed(bool clickedRunning, bool clickedFinished, std::optional<bool> other)
{
    using namespace ChannelCommandId;
    // Bit 0x1 stands for a channel at rest, 0x100 for a running one, 0x8000 for a finished clicked
    // one. Clicked running with another at rest gives 0x111, the mixed case.
    u32 state = clickedRunning ? 0x100 : (clickedFinished ? 0x8001 : 0x1);
    if (other) state |= *other ? 0x1100 : 0x11;
    std::set<int> grayed{kChangeProgram};
    if ((state & 0x101) == 0x101) {
        // Assigning replaces the set, so kChangeProgram is no longer grayed; the branch for
        // channels at rest inserts and keeps it.
        grayed = {kStart, kBatchStart, kJump, kChannelInfo, kOpenData};
    } else if (state & 0x1) {
        grayed.insert({kStop, kJump});
        if (state & 0x8000) grayed.insert(kResume);
    } else if (state & 0x100) {
        grayed = {kStart, kBatchStart, kResume};
        // 0x1100 means that both channels run.
        if (state == 0x1100) grayed.insert({kChannelInfo, kOpenData});
    }
    return grayed;
}
