/*
 * Judges whether an edited program can be started and words the answer. CheckStart and
 * CheckBatchStart run the single tests in order and return the first refusal, which Text and
 * Caption then turn into the words of a box. PassedOverText works apart from them, on a mask of
 * running channels. Nothing here keeps state between calls.
 */
#include "StartChecks.h"

#include <algorithm>

#include "TextFormat.h"
#include "ChannelListRows.h"
#include "records/ResString.h"
#include "records/ZorStep.h"

bool CStartChecks::ProgramUsable(const st_StepJob& job)
{
    // The count is tested first, so the first step is read only when there is one.
    return job.nStepCount != 0 && job.Steps[0].nType != ZorStep::stEnd;
}

bool CStartChecks::StartStepWithin(const st_StepJob& job)
{
    return static_cast<i32>(job.nStartStep) < static_cast<i32>(job.nStepCount);
}

bool CStartChecks::HitNoStepCCCV(const st_StepJob& job, bool versionOk)
{
    if (versionOk) return true;
    // The cap keeps the loop within kMaxSteps even when the job states a larger count.
    const int count = std::min<int>(job.nStepCount, st_StepJob::kMaxSteps);
    for (int i = 0; i < count; ++i)
        if (job.Steps[i].nType == ZorStep::CC_CV_CHG) return false;
    return true;
}

CStartChecks::Refusal CStartChecks::CheckStart(const st_StepJob& job, bool versionOk)
{
    // This test comes first because the later ones mean little without steps; a program failing
    // several tests reports only the first.
    if (!ProgramUsable(job)) return Refusal::NoProgram;
    if (!StartStepWithin(job)) return Refusal::StartStepPast;
    if (!HitNoStepCCCV(job, versionOk)) return Refusal::CcCvOnOldUnit;
    return Refusal::None;
}

CStartChecks::Refusal CStartChecks::CheckBatchStart(const st_StepJob& job)
{
    if (!ProgramUsable(job)) return Refusal::NoProgram;
    if (!StartStepWithin(job)) return Refusal::StartStepPast;
    return Refusal::None;
}

std::string CStartChecks::Text(Refusal refusal)
{
    switch (refusal) {
    case Refusal::NoProgram: return "Start Error!";
    case Refusal::StartStepPast: return LoadResString(kStartStepPastTextId);
    case Refusal::CcCvOnOldUnit: return "Unit Version < 6.8,No CCCV Step Error!";
    case Refusal::None: break;
    }
    return {};
}

std::string CStartChecks::Caption(Refusal refusal)
{
    return refusal == Refusal::CcCvOnOldUnit ? "Start Error" : "Start Error!";
}

std::string CStartChecks::PassedOverText(const st_UnitChlMask& running, const SLineView& line)
{
    std::string channels;
    for (std::size_t u = 0; u < line.units.size(); ++u) {
        // Mask and units are paired by index, one bit for each channel: 0x05 names k = 0 and k =
        // 2.
        const u8 bits = running.Get(int(u));
        for (int k = 0; k < 8; ++k) {
            if (!(bits & (1u << k))) continue;
            if (!channels.empty()) channels += ' ';
            channels += CChannelListRows::Key(line.units[u].byAddress, k);
        }
    }
    if (channels.empty()) return {};
    return FormatText(LoadResString(kPassedOverTextId), {channels});
}
