#pragma once
#include <cstring>

#include "records/Types.h"

class CStepList;
struct st_Protect;
struct st_Record;
struct st_Start;
struct st_StepJob;

// Turns an edited step program into the runtime records a unit's channels
// run, in the units of that unit's current range: the start drivers build
// them afresh for every unit, since every scaled current depends on the
// unit's current multiplier.
class CJobStartParams {
public:
    // Empties `steps` and appends the job's steps (at most 64, whatever its
    // count says). When there is at least one step, fills the protection,
    // record and start records from the job; fields the job does not carry
    // keep what the caller put there.
    static void Build(const st_StepJob& job, CStepList& steps, st_Protect& protect, st_Record& record,
                      st_Start& start, u32 multiplier);
    // The job's step count, held to the 64 items it has room for.
    static int StepCount(const st_StepJob& job);

    // The texts and backup settings that a program (st_StepJob) and a start
    // record (st_Start) share, field by field, either way. Wide texts always
    // end with their terminating zero.
    template <class To, class From>
    static void CopyStartFields(To& to, const From& from)
    {
        static_assert(sizeof(to.szCreator) == sizeof(from.szCreator) && sizeof(to.szBatchNo) == sizeof(from.szBatchNo));
        static_assert(sizeof(to.szRemark) == sizeof(from.szRemark));
        std::memcpy(to.szCreator, from.szCreator, sizeof(to.szCreator));
        std::memcpy(to.szBatchNo, from.szBatchNo, sizeof(to.szBatchNo));
        std::memcpy(to.szRemark, from.szRemark, sizeof(to.szRemark));
        CopyWide(to.wszBakDir, from.wszBakDir);
        CopyWide(to.wszBakFileName, from.wszBakFileName);
        to.bBakDefaultName = from.bBakDefaultName;
        to.bBakTimer = from.bBakTimer;
        to.nBakInterval = from.nBakInterval;
        to.bBakAtFinish = from.bBakAtFinish;
        to.bBakAddTime = from.bBakAddTime;
        CopyWide(to.wszJobFile, from.wszJobFile);
    }

private:
    template <std::size_t N>
    static void CopyWide(char16_t (&to)[N], const char16_t (&from)[N])
    {
        std::memcpy(to, from, sizeof(to));
        to[N - 1] = 0;
    }
};
