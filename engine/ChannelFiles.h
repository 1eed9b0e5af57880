#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "RecordBatch.h"
#include "records/KeptFile.h"
#include "records/Types.h"

class CFileVqa8;

// The open files of one channel's test: its data file and mirror backup, with
// the times of their flushes and of the last timed copy. The channel owns
// them, so no two channels ever share a file, whatever their lines' numbers;
// the recorder works on them under the channel's lock.
class CChannelFiles {
public:
    CChannelFiles();
    // Flushes and closes the files and gives up the database file.
    ~CChannelFiles();
    CChannelFiles(const CChannelFiles&) = delete;
    CChannelFiles& operator=(const CChannelFiles&) = delete;

    // Flushes and closes both files; without `flush` the caller has the file
    // system flushed (a start, by its status save).
    void CloseAll(bool flush = true);
    // Flushes and closes the backup alone, before it is replaced.
    void CloseBackup();
    // While the process holds more files than its budget, closes the
    // descriptors of both files; they reopen at their next use.
    void ParkIfOverBudget();

    // Records of this channel are lost for want of space: true when they
    // were not before. `first` tells whether no other channel of the station
    // was losing records, so the operator is told once however many lose
    // theirs; once every one of them has written again (or closed its files),
    // the next loss is told again.
    bool EnterDiskFull(bool* first);
    // A record reached the channel's files.
    void LeaveDiskFull();

    std::unique_ptr<CFileVqa8> pFileVqa;
    std::unique_ptr<CFileVqa8> pFileBak;
    std::time_t tLastFlush = 0;
    std::time_t tLastBakFlush = 0;
    std::time_t tLastBak = 0;
    u32 nFlushes = 0;
    u32 nBakFlushes = 0;
    // The database file the channel's test holds open (database mode),
    // empty when none; given up when the channel goes.
    std::wstring strDbHeld;
    // The step file and its private copy as a start found them, until the
    // start is settled.
    std::vector<CKeptFile> stepFilesBefore;
    // Records a read step holds until its next request has left, in their
    // order (CRecordBatch).
    std::vector<CRecordBatch::SHeld> held;

private:
    bool m_bDiskFull = false;
};
