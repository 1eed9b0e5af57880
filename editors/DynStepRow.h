#pragma once
#include "records/StepTypes.h"

// The row the dynamic step list shows for a step: the number with two
// digits, and each value whose bit is set in the item's value mask, in the
// list's own decimals. A CC-CV charge is written as the normal list writes it.
class CDynStepRow {
public:
    static StepRow Write(const st_StepItem& item, int rowIndex);
    // Decimals of a column for a type; -1 for an integer cell, -2 for a
    // column the dynamic list does not show for that type.
    static int Decimals(u8 type, int column);
};
