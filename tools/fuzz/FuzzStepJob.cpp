// Feeds arbitrary bytes to the step-program (".job") decoder and makes a
// start's records of what it accepts. A refused file leaves the program as
// it was; an accepted one has every text ending inside its field, and once
// saved it round-trips through its file. A program the start would hand out
// then runs on a channel (ChannelRun.h: the input begins with the run's
// block, the file follows).
#include <cstring>
#include <string>

#include "ChannelRun.h"
#include "FuzzSupport.h"
#include "engine/JobStartParams.h"
#include "engine/ProgramCheck.h"
#include "records/StepConversion.h"
#include "records/StepJobFile.h"
#include "records/StepList.h"

using FuzzSupport::Require;

namespace {

bool EndsInside(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

template <size_t N>
bool EndsInside(const char16_t (&field)[N])
{
    for (char16_t c : field)
        if (c == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(false); }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view block;
    if (!CChannelRun::Take(bytes, block)) return 0;
    st_StepJob job;
    job.nStartStep = 7;
    job.szRemark[0] = 'x';
    const std::string before = CStepJobFile::Encode(job);
    if (!CStepJobFile::Decode(bytes, "fuzz.job", job)) {
        Require(CStepJobFile::Encode(job) == before, "a refused file changes nothing");
        return 0;
    }
    Require(EndsInside(job.szCreator, sizeof job.szCreator) && EndsInside(job.szBatchNo, sizeof job.szBatchNo) &&
                EndsInside(job.szRemark, sizeof job.szRemark),
            "narrow texts end inside their fields");
    Require(EndsInside(job.wszBakDir) && EndsInside(job.wszBakFileName) && EndsInside(job.wszJobFile),
            "wide texts end inside their fields");
    // What a start makes of the program, at the smallest and largest current multipliers.
    for (const u32 multiplier : {10u, 10000u}) {
        CStepList steps;
        st_Protect protect;
        st_Record record;
        st_Start start;
        CJobStartParams::Build(job, steps, protect, record, start, multiplier);
        protect.VolUpperCode();
        protect.VolLowerCode();
        protect.CurRangeCode(multiplier);
        for (int i = 0; i < CJobStartParams::StepCount(job); ++i) {
            st_StepItem item;
            CStepConversion::StepToItem(CStepConversion::ItemToStep(job.Steps[i], u32(i + 1), multiplier), item,
                                        multiplier);
        }
    }
    // A load clears what a file may not carry (the backup timer, a name of
    // the file's own), so the first save may differ from the bytes read;
    // from then on saving and loading change nothing.
    st_StepJob saved;
    Require(CStepJobFile::Decode(CStepJobFile::Encode(job), "fuzz.job", saved), "a saved program loads");
    const std::string encoded = CStepJobFile::Encode(saved);
    st_StepJob again;
    Require(CStepJobFile::Decode(encoded, "fuzz.job", again), "a saved program loads again");
    Require(CStepJobFile::Encode(again) == encoded, "a program round-trips through its file");

    // The start hands out only a program that can run, built for the unit's range.
    if (CProgramCheck::Fault(job)) return 0;
    CChannelRun run(block);
    CStepList steps;
    st_Protect protect;
    st_Record record;
    st_Start start;
    start.nChlMask = u8(1u << run.ChannelIndex());
    CJobStartParams::Build(job, steps, protect, record, start, run.Channel().GetCurMultiplier());
    run.Start(steps, protect, record, start);
    return 0;
}
