#include "ProgramCheck.h"

#include "records/StepJob.h"
#include "records/StepList.h"
#include "records/StepRecords.h"
#include "records/StepTypes.h"
#include "records/ZorStep.h"

namespace {

// `typeAt(i)`: the type code of step i, of `count` steps.
template <class TypeAt>
const char* FaultOf(u32 count, u32 startStep, TypeAt typeAt)
{
    if (count == 0) return "No Step";
    if (count > u32(st_StepJob::kMaxSteps)) return "More Than 64 Steps";
    for (u32 i = 0; i < count; ++i)
        if (!CStepTypes::Find(typeAt(i))) return "Unknown Step Type";
    if (typeAt(0) == ZorStep::stEnd) return "First Step End";
    if (startStep < 1 || startStep > count) return "Start Step Out Of The Program";
    return nullptr;
}

} // namespace

const char* CProgramCheck::Fault(const CStepList& steps, const st_Start& start)
{
    // The engine reads a step's type from its low byte.
    return FaultOf(u32(steps.Count()), start.nStartStep, [&](u32 i) { return u8(steps[i].nType); });
}

const char* CProgramCheck::Fault(const st_StepJob& job)
{
    // A count beyond the job's room is refused before any item is read.
    return FaultOf(job.nStepCount, job.nStartStep, [&](u32 i) { return job.Steps[i].nType; });
}

bool CProgramCheck::HasCcCvStep(const st_StepJob& job)
{
    const int count = job.nStepCount < st_StepJob::kMaxSteps ? job.nStepCount : st_StepJob::kMaxSteps;
    for (int i = 0; i < count; ++i)
        if (job.Steps[i].nType == ZorStep::CC_CV_CHG) return true;
    return false;
}
