/*
 * Fills the step list first and then, only if it holds a step, the three records; recording
 * thresholds become scaled integers, while protection limits are copied unscaled.
 */
#include "JobStartParams.h"

#include <algorithm>

#include "records/StepConversion.h"
#include "records/StepJob.h"
#include "records/StepList.h"
#include "records/StepRecords.h"

int CJobStartParams::StepCount(const st_StepJob& job)
{
    // Keeps Build's index inside Steps: a count of 70 gives 64.
    return std::min<int>(job.nStepCount, st_StepJob::kMaxSteps);
}

void CJobStartParams::Build(const st_StepJob& job, CStepList& steps, st_Protect& protect, st_Record& record,
                            st_Start& start, u32 multiplier)
{
    steps.Clear();
    const int count = StepCount(job);
    // Item 0 becomes step number 1.
    for (int i = 0; i < count; ++i) steps.Add(CStepConversion::ItemToStep(job.Steps[i], u32(i + 1), multiplier));
    // The caller's former steps are already gone here, though its three records are untouched.
    if (steps.IsEmpty()) return;

    protect.bVolUpperOn = job.bVolHighOn;
    protect.fVolUpper = job.fVolHigh;
    protect.bVolLowerOn = job.bVolLowOn;
    protect.fVolLower = job.fVolLow;
    protect.bCurRangeOn = job.bCurRangeOn;
    protect.fCurRange = job.fCurRange;
    protect.bCurLowerOn = job.bCurLowOn;
    protect.fCurLower = job.fCurLow;
    protect.bDelayOn = job.bProtectDelayOn;
    protect.nDelay = job.nProtectDelay;

    record.bTimeOn = job.bRecTimeOn;
    record.nTime = job.nRecTime;
    record.bVolOn = job.bRecVolOn;
    record.nVol = st_Step::ScaleDecimal(job.fRecVol, 10); // mV to 0.1 mV
    record.bCurOn = job.bRecCurOn;
    // Same multiplier as the steps, so both use one current unit.
    record.nCur = st_Step::ScaleDecimal(job.fRecCur, multiplier);

    start.nStartStep = job.nStartStep;
    CopyStartFields(start, job);
}
