#pragma once
#include <string>

#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"

// What a command of the channel grid's context menu acts on: the line that
// was bound when the menu opened, the selection and the command cell as they
// stood then, and the line's snapshot of that moment (the units by row).
struct SGridCommandContext {
    std::string strLine;
    st_UnitChlMask selection{};
    // The command cell: row = unit index in the line's unit list, column =
    // channel index.
    int nRow = 0;
    int nCol = 0;
    SLineView line;
};

// Carries out the grid's context-menu commands (start, stop, resume, ...),
// by their command ids. The grid only builds the context; the target runs
// the dialogs and the station operations.
class IGridCommandTarget {
public:
    virtual ~IGridCommandTarget() = default;
    virtual void OnGridCommand(int commandId, const SGridCommandContext& context) = 0;
};
