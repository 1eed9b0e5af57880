#pragma once
#include "Types.h"

// The codes of the operator's event log. The same codes stand in the log
// records of the test data files, so their values never change.
enum EventCode : u32 {
    evFinish = 1,
    evUserStop = 2,
    evForceClose = 3,
    evJump = 4,
    evSafetyStop = 5,
    evResume = 6,
    evStepReset = 7,
    evStartOk = 8,
    evRestart = 9,
    evSearch = 0x10,
    evCommError = 0x20,
    evPowerFail = 0x10000000,
    evCreateVqaFail = 0x10000001,
    // Records lost for want of disk space: only in the event log, never in a
    // data file.
    evDiskFull = 0x10000002,
    // A unit whose status files hold no sound copy: its tests were stopped.
    evStatusLost = 0x10000003,
    // A start whose unit's status could not be saved: the channel was not
    // started.
    evStatusNotSaved = 0x10000004,
    // An export whose workbook's own name was taken: the workbook went to
    // the time-stamped name, which the event's text names. Only in the event
    // log.
    evWorkbookRenamed = 0x10000010,
    // A test a restart found running and did not carry on: the channel was
    // told to stop. The event's text gives the cause. Only in the event log.
    evRestartRefused = 0x10000011,
};
