// Feeds arbitrary bytes as the two status copies of a unit to the status
// loader, of either layout. What a load takes, a save writes again, and the
// next load takes what that save wrote. A loaded record then restarts a
// channel as a restart of the program would, and the channel resumes and
// runs (ChannelRun.h).
#include <cstring>
#include <string>

#include "ChannelRun.h"
#include "FuzzSupport.h"
#include "records/UnitStatusFile.h"

using FuzzSupport::Require;

namespace {

constexpr u32 kUnit = 4;
const char* const kSubfolder = "sys";

std::string Folder() { return FuzzSupport::Folder() + "/_COM1"; }

// The records without their CRC fields, which a check leaves 0.
bool SameRecords(st_ChlStatus* a, st_ChlStatus* b, int count)
{
    for (int i = 0; i < count; ++i) a[i].nCrc32 = b[i].nCrc32 = 0;
    return std::memcmp(a, b, count * sizeof(st_ChlStatus)) == 0;
}

// The program of the restarted channel's step file: a charge, a rest, a
// discharge, repeated twice.
const CStepList& Program()
{
    static const CStepList steps =
        MakeProgram({CcStep(ZorStep::stChargeCurrent, 500, 42000, 2), RestStep(1),
                     CcStep(ZorStep::stDischargeCurrent, 500, 30000, 2), CycleStep(1, 2), TypeStep(ZorStep::stEnd)});
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(true); }

// Input: the run's block (ChannelRun.h), one byte (the record count in its
// low bits, the layout in its top bit), then the two copies as
// FuzzSupport::Split gives them.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view block;
    if (!CChannelRun::Take(bytes, block) || bytes.empty()) return 0;
    const u8 head = u8(bytes[0]);
    const int count = 1 + (head & 7);
    const bool old = (head & 0x80) != 0;
    std::string_view copyA, copyB;
    FuzzSupport::Split(reinterpret_cast<const u8*>(bytes.data()) + 1, bytes.size() - 1, copyA, copyB);
    const std::string pathA = CUnitStatusFile::FileName(Folder(), kSubfolder, kUnit, true);
    const std::string pathB = CUnitStatusFile::FileName(Folder(), kSubfolder, kUnit, false);
    FuzzSupport::WriteFile(pathA, copyA);
    FuzzSupport::WriteFile(pathB, copyB);

    CUnitStatusFile file;
    if (old) {
        st_ChlStatusOld records[CUnitStatusFile::kRecords];
        file.LoadOld(kUnit, Folder(), kSubfolder, records, count);
        return 0;
    }
    st_ChlStatus records[CUnitStatusFile::kRecords];
    if (!file.Load(kUnit, Folder(), kSubfolder, records, count)) return 0;
    Require(file.Save(kUnit, Folder(), kSubfolder, records, count), "a loaded status is saved");
    CUnitStatusFile again;
    st_ChlStatus reloaded[CUnitStatusFile::kRecords];
    Require(again.Load(kUnit, Folder(), kSubfolder, reloaded, count), "a saved status loads");
    Require(SameRecords(records, reloaded, count), "the next load takes the last save");

    // The unit puts a record back on its channel only when the record names it.
    CChannelRun run(block, kUnit);
    const st_ChlStatus& status = reloaded[run.ChannelIndex() % u32(count)];
    if (status.nUnit != kUnit || status.nChl != run.ChannelIndex()) return 0;
    run.Restart(status, Program());
    return 0;
}
