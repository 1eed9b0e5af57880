// Feeds arbitrary bytes as the two status copies of a unit to the status
// loader, of either layout. What a load takes, a save writes again, and the
// next load takes what that save wrote.
#include <cstring>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzSupport::Prepare(true); }

// Input: one byte (the record count in its low bits, the layout in its top
// bit), then the two copies as FuzzSupport::Split gives them.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 1) return 0;
    const int count = 1 + (data[0] & 7);
    const bool old = (data[0] & 0x80) != 0;
    std::string_view copyA, copyB;
    FuzzSupport::Split(data + 1, size - 1, copyA, copyB);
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
    return 0;
}
