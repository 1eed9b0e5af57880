#pragma once
#include <cstddef>
#include <string>

#include "StepList.h"
#include "StepRecords.h"
#include "Types.h"

// Header of a step file: where each section lies and its CRC-32. Readers go
// by the offsets and sizes, not by the order of the sections.
struct st_StepFileHead {
    u32 nVersion = 0;
    u32 nHeadSize = 0;
    u32 nStepOffset = 0;
    u32 nStepSize = 0;
    u32 nStepCrc = 0;
    u32 nProtectOffset = 0;
    u32 nProtectSize = 0;
    u32 nProtectCrc = 0;
    u32 nRecordOffset = 0;
    u32 nRecordSize = 0;
    u32 nRecordCrc = 0;
    u32 nStartOffset = 0;
    u32 nStartSize = 0;
    u32 nStartCrc = 0;
};
static_assert(sizeof(st_StepFileHead) == 56);
static_assert(offsetof(st_StepFileHead, nHeadSize) == 4 && offsetof(st_StepFileHead, nStepOffset) == 8);
static_assert(offsetof(st_StepFileHead, nStepCrc) == 16 && offsetof(st_StepFileHead, nProtectOffset) == 20);
static_assert(offsetof(st_StepFileHead, nRecordOffset) == 32 && offsetof(st_StepFileHead, nStartOffset) == 44);
static_assert(offsetof(st_StepFileHead, nStartCrc) == 52);

// A channel's step file: the program of its current test (steps, protection
// limits, record conditions, start record), so that the test survives a
// restart. Writes layout version 8 and reads versions 1 to 8. A copy of the
// file in the station's private state folder restores it once when a read
// finds it missing, unreadable or damaged and the copy itself reads soundly.
// Lives inside one channel operation, under its lock.
class CStepFile {
public:
    static constexpr u32 kVersion = 8;
    static constexpr u32 kHeadSize = sizeof(st_StepFileHead);
    // Far above any program of 64 steps; a longer file is no step file.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // `path` is the step file, `name` its bare name (StepFileName), `lineName`
    // the port name of the channel's line ("COM3"), which names the copy's
    // folder: lines never share copies, whatever their numbers.
    CStepFile(std::string path, const char* name, std::string lineName);

    // "AA_C_v001.stp": the unit's bus address itself (not plus one) and the
    // channel index plus one.
    static std::string StepFileName(u32 address, u32 channelIndex);
    // The step file in the unit folder's "sys/steps".
    static std::string StepFilePath(const std::string& unitFolder, u32 address, u32 channelIndex);

    // Replaces the step file by a version-8 file of the records, then
    // refreshes the temporary copy. False, with a log line, when the file
    // could not be written; the old file then stays as it was. Without
    // `flush` neither file is flushed: the caller flushes the file system
    // before anything relies on them.
    bool WriteStepFile(const CStepList* steps, const st_Protect* protect, const st_Record* record, const st_Start* start,
                       bool flush = true);
    // Appends the steps read to `steps` (the caller empties it first) and
    // fills the three records. False for a missing, damaged or malformed file;
    // a damaged version 7 or 8 file, or any file that fails while the copy
    // is sound, asks for a restore (GetRetryTempFile).
    bool ReadStepFile(CStepList* steps, st_Protect* protect, st_Record* record, st_Start* start);
    // Copies the step file to the temporary copy.
    bool BakStepFileToSysTemp();
    // Restores the step file from the temporary copy when the last read asked
    // for it and the copy reads soundly; true when it was restored.
    bool GetRetryTempFile();

    bool IsRetryTempFile() const { return m_bRetryTempFile != 0; }
    const std::string& GetPath() const { return m_strPath; }
    // State folder + "/halvik/DEV_<line name>/" + the bare name.
    std::string GetTempCopyPath() const;

    // The bytes of a version-8 file of the records.
    static std::string BuildImage(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                                  const st_Start& start);

private:
    bool ReadImage(const std::string& image, CStepList* steps, st_Protect* protect, st_Record* record,
                   st_Start* start);
    std::string TempFolder() const;
    // Reads the temporary copy into `image`; true when it holds a program
    // that reads soundly.
    bool ReadSoundCopy(std::string& image);
    // Writes `image` to the temporary copy; the folders are made when they
    // are missing.
    bool StoreTempCopy(const std::string& image, bool flush = true);

    std::string m_strPath;
    std::string m_strName;
    u8 m_bRetryTempFile = 0;
    std::string m_strLineName;
};
