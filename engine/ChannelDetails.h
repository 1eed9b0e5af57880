#pragma once
#include <string>

#include "records/Types.h"

// What the window's channel commands read of one channel besides the grid's
// snapshot: copied out under the channel's lock, kept by value.
struct SChannelDetails {
    u8 byAddress = 0;        // bus address (the operator sees it plus one)
    u8 byComNo = 0;          // the line number the unit carries in its labels
    bool bRunning = false;
    bool bFinished = false;
    // The channel holds a test (a start record): its counters mean something.
    bool bHasTest = false;
    i32 nWorkingStepID = 0;  // from 0
    u8 byStepKind = 0;       // 1 charge, 2 discharge, 3 rest, 0 other or idle
    u32 nCycleCount = 0;
    std::string strDataFile;  // the name-file entry's data-file path
    std::string strStartTime; // the name-file entry's start time
    std::string strBackupPath;
    std::string strVersion;   // the unit's detail version text
};
