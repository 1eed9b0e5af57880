// Feeds arbitrary bytes to the unit name-file reader. Every name it keeps is
// empty or a data file of the line's own data folder, and the names it kept
// are saved and read back unchanged.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "records/UnitFile.h"

using FuzzSupport::Require;

namespace {

// The line's folder holds "data" and "sys"; the name file of address 0. The
// folder is named relative to the fuzzer's own folder, so that the seeds'
// names are the line's own wherever that folder is.
void PlaceOnLine(CUnitFile& unit)
{
    unit.SetUnitPath("_COM1");
    unit.SetUnitAddress(0);
}

bool SameEntry(const st_ChlDataFileName& a, const st_ChlDataFileName& b)
{
    return a.GetFileName() == b.GetFileName() && a.GetStartTime() == b.GetStartTime() &&
           a.bNameMade == b.bNameMade && a.bNameMade2 == b.bNameMade2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::current_path(FuzzSupport::Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CUnitFile unit;
    PlaceOnLine(unit);
    FuzzSupport::WriteFile(unit.GetNameFilePath(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (!unit.LoadUnitDataFileName()) return 0;
    for (int k = 0; k < CUnitFile::kChannels; ++k) {
        const std::string name = unit.GetDataFileName(k).GetFileName();
        Require(name.empty() || unit.IsOwnDataFile(name), "a kept name is a data file of the line");
    }
    Require(unit.SaveUnitDataFileName(), "the names are saved");
    CUnitFile again;
    PlaceOnLine(again);
    Require(again.LoadUnitDataFileName(), "saved names read back");
    for (int k = 0; k < CUnitFile::kChannels; ++k)
        Require(SameEntry(unit.GetDataFileName(k), again.GetDataFileName(k)), "the names round-trip");
    return 0;
}
