#pragma once
#include "Types.h"

// Step-type codes shared by the editors, the step files and the engine. The
// unit's wire format and the step-program files hold the same numbers.
namespace ZorStep {

enum : u8 {
    stChargeCurrent = 1,    // CC charge
    stDischargeCurrent = 2, // CC discharge
    stChargeVoltage = 3,    // CV charge
    stRest = 4,
    stCycle = 5,
    stEnd = 6,
    CC_CV_CHG = 7,          // CC-CV charge
    stCP_DChg = 8,          // constant power discharge
    stCP_Chg = 9,
    stCR_DChg = 10,         // constant resistance discharge
    stCR_Chg = 11,
    stInnerRes = 12,        // internal resistance
    stPause = 13,
};

constexpr u8 kFirstType = stChargeCurrent;
constexpr u8 kLastType = stPause;
// The type of a step-list row whose name matched no type.
constexpr u8 kNoType = 0xFF;

// Cycle and end steps only steer the program: the unit runs nothing for
// them, so they write no data record.
constexpr bool WritesNoRecord(u32 type) { return type == stCycle || type == stEnd; }

} // namespace ZorStep
