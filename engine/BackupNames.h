#pragma once
#include <string>

#include "records/Types.h"

struct st_Start;

// The names of the copies of a channel's data file in folders the operator
// chose: the timed and end copies, the on-demand copy and the workbook.
// Names the operator typed (custom name, batch number) become one file-name
// component: they never reach another folder.
class CBackupNames {
public:
    // The target of the timed and end copies: the test's backup folder and
    // the data file's own name, or the custom name with the batch number and
    // "_UU_C.vqa" (unit address + 1, channel index + 1). Empty without a
    // folder or a name.
    static std::string TargetPath(const st_Start& start, const std::string& dataFile, u32 unitNo, u32 chlNo);
    // The target of a copy asked for now; `start` (null when the channel
    // has no test) gives the batch number of a custom name.
    static std::string OnDemandPath(const std::string& folder, bool defaultName, const std::string& name,
                                    const st_Start* start, const std::string& dataFile, u32 unitNo, u32 chlNo);
    // The workbook of an export into the block's folder: the data file's own
    // name with ".xlsx" in place of its extension, or the custom name with
    // the batch number of the test (`start`, null: none) and "_UU_C.xlsx".
    static std::string WorkbookPath(const st_Start& block, const st_Start* start, const std::string& dataFile,
                                    u32 unitNo, u32 chlNo);
    // The name a copy or workbook takes when `path` is taken: the local time
    // "_YYYYMMDD_hhmmss" before the extension of its file name
    // ("x.vqa" -> "x_20240305_100005.vqa", "x.xlsx" -> "x_20240305_100005.xlsx").
    static std::string TimeStamped(const std::string& path);

    // The part of a path after its last "/".
    static std::string OwnName(const std::string& path);

private:
    // "name_batch_UU_C<ext>", or "name_UU_C<ext>" without a batch suffix; an
    // empty batch number is "0000".
    static std::string CustomName(const std::string& name, bool withBatch, const std::string& batch, u32 unitNo,
                                  u32 chlNo, const char* ext);
    // Joins a folder and a name with one "/"; empty when either is empty. A
    // relative folder lies under the application folder.
    static std::string Join(const std::string& folder, const std::string& name);
};
