// A channel's running program read back from its step file into the editor's
// program record, for the dialogs that show or change it.
#include <algorithm>

#include "Channel.h"
#include "IChannelRecorder.h"
#include "JobStartParams.h"
#include "UnitCtrl.h"
#include "records/StepConversion.h"
#include "records/StepJob.h"
#include "records/StepList.h"

namespace {

// A start step beyond this is taken for a damaged record.
constexpr u32 kMaxStartStep = 256;

} // namespace

bool CUnitCtrl::GetChlProgram(int chl, st_StepJob& job)
{
    CChannel* channel = GetChannel(chl);
    if (!channel) return false;
    CStepList steps;
    st_Protect protect;
    st_Record record;
    st_Start start;
    bool read = false;
    if (m_pRecorder) {
        // The step file is rewritten under the channel's lock.
        HALVIK::CLockGuard guard(channel->Lock());
        read = m_pRecorder->ReadStepFile(*channel, steps, protect, record, start);
    }
    StepsToProgram(steps, protect, record, start, job);
    return read;
}

void CUnitCtrl::StepsToProgram(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                               const st_Start& start, st_StepJob& job) const
{
    // The job has room for 64 items; a longer program shows its first 64.
    const std::size_t count = std::min<std::size_t>(steps.Count(), st_StepJob::kMaxSteps);
    job.nStepCount = static_cast<u8>(count);
    for (std::size_t i = 0; i < count; ++i) StepToProgramStep(steps[i], job.Steps[i]);

    job.bVolHighOn = protect.bVolUpperOn;
    job.fVolHigh = protect.bVolUpperOn ? protect.fVolUpper : 0;
    job.bVolLowOn = protect.bVolLowerOn;
    job.fVolLow = protect.bVolLowerOn ? protect.fVolLower : 0;
    job.bCurRangeOn = protect.bCurRangeOn;
    job.fCurRange = protect.bCurRangeOn ? protect.fCurRange : 0;
    job.bCurLowOn = protect.bCurLowerOn;
    job.fCurLow = protect.bCurLowerOn ? protect.fCurLower : 0;
    job.bProtectDelayOn = protect.bDelayOn;
    job.nProtectDelay = protect.bDelayOn ? protect.nDelay : 0;

    const double multiplier = m_nCurMultiplier ? m_nCurMultiplier : 1;
    job.bRecTimeOn = record.bTimeOn;
    job.nRecTime = record.bTimeOn ? record.nTime : 0;
    job.bRecVolOn = record.bVolOn;
    job.fRecVol = record.bVolOn ? static_cast<float>(record.nVol / 10.0) : 0; // 0.1 mV to mV
    job.bRecCurOn = record.bCurOn;
    job.fRecCur = record.bCurOn ? static_cast<float>(record.nCur / multiplier) : 0;

    job.nStartStep = start.nStartStep <= kMaxStartStep ? start.nStartStep : 0;
    CJobStartParams::CopyStartFields(job, start);
}

void CUnitCtrl::StepToProgramStep(const st_Step& step, st_StepItem& item) const
{
    CStepConversion::StepToItem(step, item, m_nCurMultiplier);
}
