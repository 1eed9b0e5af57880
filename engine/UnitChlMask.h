#pragma once
#include <cstddef>

#include "records/Types.h"

// A selection of channels on one line: byte u for unit index u of the line's
// unit list, bit 1 << k for channel index k. The grid's selection, the
// channel selection dialog's result and the argument of every unit-list
// operation.
struct st_UnitChlMask {
    static constexpr int kUnits = 255;

    u8 byChlMask[kUnits] = {};

    // The byte of unit index `unit`; 0 outside the selection.
    u8 Get(int unit) const { return unit >= 0 && unit < kUnits ? byChlMask[unit] : 0; }
    void Set(int unit, u8 mask)
    {
        if (unit >= 0 && unit < kUnits) byChlMask[unit] = mask;
    }
};

static_assert(sizeof(st_UnitChlMask) == 255);
static_assert(offsetof(st_UnitChlMask, byChlMask) == 0);
