#pragma once
#include "records/Types.h"

class CUnitCtrl;

// Moves the test of one channel to another channel of the same line: the
// step file, the data file (under a new name of the target), the backup
// file and the run state, then the target resumes the test at the source's
// working step with its counters. The caller holds the line's unit list.
class CTestMove {
public:
    // The copy that failed; the copies before it stay made.
    enum class EStep { Done, NoChannel, StepFile, DataFile, BackupFile, Status };

    static EStep Move(CUnitCtrl& source, int sourceChl, CUnitCtrl& target, int targetChl);
    // The name of a copy as the debug log names it.
    static const char* Name(EStep step);
};
