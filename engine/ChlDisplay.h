#pragma once
#include "records/Types.h"

// What the channel grid shows of one channel; a unit refreshes it from the
// channel (CUnitCtrl::UpdateChlDisplay) and the grid reads a copy.
struct st_ChlDisplay {
    u8 byStepKind = 0; // 1 charge, 2 discharge, 3 rest, 0 other
    u8 byEndMonth = 0; // local date of the last stop; kept while a step runs
    u8 byEndDay = 0;
    u32 nCycleNo = 1;
    u8 bWorking = 0;
    char szStatus[16] = {}; // kept while a step runs
    char szVoltage[16] = {};
    char szCurrent[16] = {};
    char szCapacity[16] = {};
    u8 bFinished = 0;
    u8 bStopped = 0;
    u8 bProtected = 0;
};
