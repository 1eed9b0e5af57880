#pragma once
#include "StepItem.h"
#include "StepRecords.h"
#include "Types.h"

// Converts between a program's step items (volts, mA, mAh as typed) and a
// channel's runtime steps (integers in 0.1 mV and mA times the unit's current
// multiplier M). Typed decimals are rounded to the nearest integer
// (st_Step::ScaleDecimal), so that 2.01 V is 20100 and 1.15 mA at M 100 is 115;
// the load of a constant-resistance step is whole milliohm (12.7 is 12).
class CStepConversion {
public:
    // The runtime step of `item` at position `stepNo` (from 1).
    static st_Step ItemToStep(const st_StepItem& item, u32 stepNo, u32 multiplier);
    // The item of a running step, for the dialogs that show a running
    // program. Writes nType and, by type, the values, set bytes and mask;
    // leaves the item's other fields as they were.
    static void StepToItem(const st_Step& step, st_StepItem& item, u32 multiplier);
};
