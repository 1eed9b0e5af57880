#pragma once
#include <string>

#include "records/Types.h"

class CChannel;
class CStepList;
class CStatusWriter;
class CUnitCtrl;
struct st_Protect;
struct st_Record;
struct st_Start;
struct st_VqaData;

// Where a channel's step engine hands what it must keep: data and event
// records of the test data file, the step file, the unit's status file and
// the database bookkeeping. The file and database side implements it; a
// channel without one keeps nothing and has no data file.
class IChannelRecorder {
public:
    virtual ~IChannelRecorder() = default;

    // The channel's test data file is open.
    virtual bool HasDataFile(const CChannel& chl) = 0;
    // A data record the channel filled; the channel counts its records itself.
    virtual void AppendData(CChannel& chl, const st_VqaData& record) = 0;
    // A log record the channel filled; its step time field holds the event code.
    virtual void AppendEvent(CChannel& chl, const st_VqaData& record) = 0;
    // The start record of a test (event code 8), its first record: in
    // database mode the test's data table and index row go in with the
    // record's row, all or none, so a restart that finds the data file
    // without the record knows the database holds none of them either.
    virtual void AppendStart(CChannel& chl, const st_VqaData& record) { AppendEvent(chl, record); }
    // The first data record of a step (step time 0): in database mode the
    // step's statistics row goes in with the record's row, all or none.
    virtual void AppendStepStart(CChannel& chl, const st_VqaData& record) { AppendData(chl, record); }
    // Opens the data file (and backup) of a new test and writes their headers,
    // unflushed: the start flushes the file system before the unit's status
    // tells of the test. On failure whatever it made or cut for the test is
    // closed and removed.
    virtual bool CreateDataFiles(CChannel& chl) = 0;
    // Writes the step file and its private copy; `flush`: on disk before it
    // returns, else the caller flushes the file system (a start does, before
    // the unit's status save).
    virtual bool WriteStepFile(CChannel& chl, bool flush) = 0;
    // The step file and its private copy of a start, written as
    // WriteStepFile does without flushing; what they replace is kept until
    // the start is settled.
    virtual bool WriteStartStepFile(CChannel& chl) { return WriteStepFile(chl, false); }
    // The start's step file stays (`started`), or the files it replaced are
    // put back: those of the channel's last test, or none.
    virtual void SettleStartStepFile(CChannel& /*chl*/, bool /*started*/) {}
    // Closes and removes what CreateDataFiles made for a start that did not
    // happen.
    virtual void RemoveDataFiles(CChannel& /*chl*/) {}
    // Reads the channel's step file into the four records (the list emptied
    // first); a file failing its CRC is restored once from its temporary copy
    // and read again. A recorder without step files reads nothing.
    virtual bool ReadStepFile(CChannel& /*chl*/, CStepList& /*steps*/, st_Protect& /*protect*/,
                              st_Record& /*record*/, st_Start& /*start*/)
    {
        return false;
    }
    // After a restart of the program: opens the test's existing data file
    // (and the backup, with the backup setting) for appending and reads
    // their headers. The channel has made sure the data file exists with a
    // sound header before; nothing is created or cut here, but a backup
    // that does not mirror the data file is copied anew from it. On false
    // `writeError` (when given) gets the system error of that copy (0: none).
    virtual bool ReopenDataFiles(CChannel& /*chl*/, u32* /*writeError*/ = nullptr) { return false; }
    // After a dynamic program change: moves the test into a new data file
    // (new name) whose header holds the new program and which begins with all
    // records so far, rewrites the backup the same way, saves the unit's name
    // and status files. The old data file stays on disk.
    virtual bool ModifyVqaSteps(CChannel& /*chl*/) { return false; }
    // The end-of-test copy of the data file to the backup folder.
    virtual void CopyToBackupFolder(CChannel& chl) = 0;
    // Replaces the channel's backup file with a copy of `source` and appends
    // to it from now on.
    virtual bool CopyChlBakFile(CChannel& /*chl*/, const std::string& /*source*/) { return false; }
    // Database bookkeeping of a step (database mode only).
    virtual void DbStepEnd(CChannel& chl, i32 vol, i32 cur) = 0;
    virtual void DbSetEndTime(CChannel& chl) = 0;
    // Database mode: a test taken up again after a restart of the program
    // (before its resume record).
    virtual void DbRestartTest(CChannel& /*chl*/) {}
    // The unit's status file.
    virtual void SaveUnitStatus(CUnitCtrl& unit) = 0;
    // The writer of the units' status files, or null: each save is written
    // and flushed on the caller's thread.
    virtual CStatusWriter* GetStatusWriter() { return nullptr; }

    // Every tick of a running channel: the timed flushes of its files and
    // the timed copy to the backup folder.
    virtual void OnTimer(CChannel& /*chl*/) {}
    // The unit took a step command: the files are flushed at the next tick.
    virtual void OnStepAck(CChannel& /*chl*/) {}
};
