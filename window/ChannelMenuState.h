#pragma once
#include <optional>
#include <set>

#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"

// Which commands of the channel context menu are grayed, from the clicked
// channel and the first other selected one: the situations in which each
// command can be chosen.
class CChannelMenuState {
public:
    // The first selected channel other than (row, col), rows in order and
    // channels 0 to 7 within a row: whether it runs; none when there is none.
    static std::optional<bool> FirstOtherSelectedRunning(const SLineView& line, const st_UnitChlMask& selection,
                                                         int row, int col);
    // The grayed command ids. `other` is the first other selected channel's
    // running flag when the menu opened on a selected cell (none otherwise).
    static std::set<int> Grayed(bool clickedRunning, bool clickedFinished, std::optional<bool> other);
};
