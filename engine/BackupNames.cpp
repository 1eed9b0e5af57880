/*
 * Works out the path a backup or workbook is to be written to. Each of the path builders picks a
 * file name, either derived from the data file or made from typed text plus unit and channel
 * number, and lets Join put it into the folder. A missing folder or name comes out as an empty
 * path, which callers have to expect.
 */
#include "BackupNames.h"

#include <cstdio>
#include <ctime>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/StepRecords.h"

namespace {

// A text the operator typed, as one file-name component.
std::string OneComponent(std::string text)
{
    // A slash would otherwise split the name into folders: "A/B" becomes "A_B".
    for (char& c : text)
        if (c == '/') c = '_';
    return text;
}

} // namespace

// Without a slash, npos + 1 wraps to 0 and the whole text is the name; a path ending in a slash
// gives an empty one.
std::string CBackupNames::OwnName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string CBackupNames::Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty()) return {};
    const std::string path = AppPaths::ResolveFolder(folder);
    return path.back() == '/' ? path + name : path + "/" + name;
}

std::string CBackupNames::CustomName(const std::string& name, bool withBatch, const std::string& batch, u32 unitNo,
                                     u32 chlNo, const char* ext)
{
    char suffix[48];
    // Name "cell" with an empty batch, unit 3, channel 12 and ".vqa" gives "cell_0000_03_12.vqa".
    // Two full ten-digit numbers still leave 25 characters for the extension.
    std::snprintf(suffix, sizeof(suffix), "_%02u_%u%s", unitNo, chlNo, ext);
    const std::string typed = withBatch ? name + "_" + (batch.empty() ? "0000" : batch) : name;
    return OneComponent(typed) + suffix;
}

std::string CBackupNames::TargetPath(const st_Start& start, const std::string& dataFile, u32 unitNo, u32 chlNo)
{
    const std::string name = start.bBakDefaultName
                                 ? OwnName(dataFile)
                                 : CustomName(start.GetBakFileName(), true, start.GetBatchNo(), unitNo, chlNo, ".vqa");
    return Join(start.GetBakDir(), name);
}

std::string CBackupNames::OnDemandPath(const std::string& folder, bool defaultName, const std::string& name,
                                       const st_Start* start, const std::string& dataFile, u32 unitNo, u32 chlNo)
{
    // With no start block the batch part is left out altogether, whereas WorkbookPath then writes
    // "0000".
    const std::string file =
        defaultName ? OwnName(dataFile)
                    : CustomName(name, start != nullptr, start ? start->GetBatchNo() : "", unitNo, chlNo, ".vqa");
    return Join(folder, file);
}

std::string CBackupNames::WorkbookPath(const st_Start& block, const st_Start* start, const std::string& dataFile,
                                       u32 unitNo, u32 chlNo)
{
    std::string file;
    if (block.bBakDefaultName) {
        const std::string own = OwnName(dataFile);
        // The last three characters are swapped, so "run.vqa" becomes "run.xlsx"; a name of three
        // or fewer leaves the path empty.
        if (own.size() > 3) file = own.substr(0, own.size() - 3) + "xlsx";
    } else {
        file = CustomName(block.GetBakFileName(), true, start ? start->GetBatchNo() : "", unitNo, chlNo, ".xlsx");
    }
    return Join(block.GetBakDir(), file);
}

std::string CBackupNames::TimeStamped(const std::string& path)
{
    const std::tm t = Clock::LocalNow();
    char stamp[48];
    std::snprintf(stamp, sizeof(stamp), "_%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    const size_t name = path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    // The stamp goes before the extension, as in "run", stamp, ".vqa". A dot in a folder name or
    // at the start of the file name does not count as one, and the stamp then goes at the end.
    const size_t end = dot != std::string::npos && dot > name ? dot : path.size();
    return path.substr(0, end) + stamp + path.substr(end);
}
