#pragma once
// A step program for tests and benchmarks that need channels running: a
// 500 mA charge to 4.2 V long enough to outlast them, recording every 60 s.
#include "records/StepJob.h"
#include "records/ZorStep.h"

inline st_StepJob LongChargeJob()
{
    st_StepJob job;
    job.nStartStep = 1;
    job.nStepCount = 2;
    st_StepItem& charge = job.Steps[0];
    charge.nType = ZorStep::stChargeCurrent;
    charge.dValue = 500;
    charge.bCurSet = 1;
    charge.dVoltage = 4.2;
    charge.bVolSet = 1;
    job.Steps[1].nType = ZorStep::stEnd;
    job.bRecTimeOn = 1;
    job.nRecTime = 60;
    return job;
}
