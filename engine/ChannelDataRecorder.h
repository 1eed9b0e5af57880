#pragma once
#include <ctime>
#include <memory>
#include <string>

#include "BackupCopier.h"
#include "ChannelDbBook.h"
#include "IChannelRecorder.h"
#include "RecordBatch.h"
#include "StatusWriter.h"
#include "records/Types.h"

class CChannelFiles;
class CFileVqa8;
class CStepFile;
struct st_VqaData;

// The file side of the channels: each channel's test data file with its
// mirror backup, its step file, and the copies into the operator's backup
// folder. Every record goes to the data file, then to the backup; a data
// record that reached both is followed by the unit's status.
//
// The channel calls it with its own lock held (the record writers, the tick)
// or takes that lock for it (a dynamic change); the files of one channel are
// the channel's own (CChannelFiles) and touched only under that channel's
// lock. One recorder serves any number of channels, units and lines. The
// channel fills each record; the recorder only writes it. Its parts are cut
// by concern into ChannelDataRecorder*.cpp.
//
// A line's read step holds the records it appends (CRecordBatch) until its
// next request has left; every other write or operation on a channel's
// files writes the channel's held records first.
class CChannelDataRecorder : public IChannelRecorder, private CRecordBatch::IWriter {
public:
    // Seconds after which the next tick flushes the data file or the backup
    // to disk, so that a record costs no flush of its own.
    static constexpr std::time_t kFlushInterval = 120;
    static constexpr std::time_t kBakFlushInterval = 180;
    // Minutes between timed copies when the test names none.
    static constexpr u32 kDefaultBakInterval = 30;

    CChannelDataRecorder();
    ~CChannelDataRecorder() override;
    CChannelDataRecorder(const CChannelDataRecorder&) = delete;
    CChannelDataRecorder& operator=(const CChannelDataRecorder&) = delete;

    // --- IChannelRecorder ---
    bool HasDataFile(const CChannel& chl) override;
    void AppendData(CChannel& chl, const st_VqaData& record) override;
    void AppendEvent(CChannel& chl, const st_VqaData& record) override;
    void AppendStart(CChannel& chl, const st_VqaData& record) override;
    void AppendStepStart(CChannel& chl, const st_VqaData& record) override;
    bool CreateDataFiles(CChannel& chl) override;
    bool WriteStepFile(CChannel& chl, bool flush) override;
    bool WriteStartStepFile(CChannel& chl) override;
    void SettleStartStepFile(CChannel& chl, bool started) override;
    void RemoveDataFiles(CChannel& chl) override;
    bool ReadStepFile(CChannel& chl, CStepList& steps, st_Protect& protect, st_Record& record,
                      st_Start& start) override;
    bool ReopenDataFiles(CChannel& chl, u32* writeError = nullptr) override;
    bool ModifyVqaSteps(CChannel& chl) override;
    void CopyToBackupFolder(CChannel& chl) override { CopyVqaToBakDir(chl); }
    bool CopyChlBakFile(CChannel& chl, const std::string& source) override;
    // Database mode is kept by the database bookkeeping, not by the files;
    // a step's end row follows the rows of its held records.
    void DbStepEnd(CChannel& chl, i32 vol, i32 cur) override
    {
        CRecordBatch::WriteHeldRecords(chl);
        m_db.StepEnd(chl, vol, cur);
    }
    void DbSetEndTime(CChannel& chl) override
    {
        CRecordBatch::WriteHeldRecords(chl);
        m_db.SetEndTime(chl);
    }
    void DbRestartTest(CChannel& chl) override
    {
        CRecordBatch::WriteHeldRecords(chl);
        m_db.RestartTest(chl);
    }
    // After a data record: the save may wait for the writer's interval.
    void SaveUnitStatus(CUnitCtrl& unit) override;
    CStatusWriter* GetStatusWriter() override { return m_statusWriter.IsRunning() ? &m_statusWriter : nullptr; }
    // From now on the units' status saves and the timed flushes of the data
    // files go to a writer thread of their own.
    bool EnableStatusWriter() { return m_statusWriter.Start(); }
    // Returns once every status save asked for so far is on disk.
    void FlushStatus() { m_statusWriter.Flush(); }
    void OnTimer(CChannel& chl) override;
    void OnStepAck(CChannel& chl) override;

    // Fills the header, channel block, test block and step table of a new
    // data file from the channel's program. Refuses a file that is not empty:
    // a header written over records would turn them into garbage.
    bool WriteVqaHead(CChannel& chl, const std::string& startTime, CFileVqa8* file, const std::string& detailVersion);
    // Rewrites the backup for the new program: a new header and the backup's
    // records, built beside it and renamed over it only when complete.
    void ModifyVqaStepsBak(CChannel& chl);
    // Copies the data file into the operator's backup folder, off the tick.
    void CopyVqaToBakDir(CChannel& chl);

    // The backup file: the unit folder's "sys/bak/" and the channel's name.
    static std::string BakPath(const CChannel& chl);
    // The channel's step file, with its private copy kept per line.
    static CStepFile StepFile(const CChannel& chl);
    // The target of the timed and end copies, empty when there is none.
    static std::string BakTargetPath(const CChannel& chl);
    // `path` without its last four characters (".vqa") with the local time
    // "_YYYYMMDD_hhmmss.vqa" appended.
    static std::string TimeStampedPath(const std::string& path);

    // The data file and backup objects of a channel (null when closed); for
    // callers that hold the channel's lock.
    CFileVqa8* GetDataFile(const CChannel& chl);
    CFileVqa8* GetBakFile(const CChannel& chl);
    // How many timed flushes the tick gave the data file or the backup.
    u32 GetTimedFlushCount(const CChannel& chl, bool backup);
    // Returns once the copies asked for so far have ended.
    void WaitForCopies() { m_copier.WaitIdle(); }

private:
    // Writes a record as the Append operation of its kind does.
    void WriteHeld(CRecordBatch::EKind kind, CChannel& chl, const st_VqaData& record) override;
    static CChannelFiles& FilesOf(const CChannel& chl);
    // Opens a data file object for `path`; logs under `who` on failure and
    // raises the disk-full alert when the disk is full.
    std::unique_ptr<CFileVqa8> OpenVqa(const CChannel& chl, const std::string& path, u32 disposition,
                                       const char* who);
    // Opens (or creates) the channel's backup file.
    std::unique_ptr<CFileVqa8> OpenBakFile(const CChannel& chl, const char* who);
    // The channel's new data file, flushed at the next tick.
    void TakeDataFile(CChannelFiles& files, std::unique_ptr<CFileVqa8> file);
    // Builds a new data file at `path` (which must not exist): the new
    // header, then every whole record of `source` byte for byte. The file
    // is flushed; on failure it is removed again. The count of records.
    std::unique_ptr<CFileVqa8> BuildRewrittenFile(CChannel& chl, CFileVqa8& source, const std::string& path,
                                                  u32 disposition, u64* pCount, const char* who);
    // Writes a record the channel filled to the data file, then to the
    // backup, after its rows went to the database; `saveStatus`: the unit's
    // status follows a data record that reached both files.
    void WriteRecord(CChannel& chl, const st_VqaData& record, bool saveStatus, const char* dataError,
                     const char* bakError);
    // A record did not reach the channel's files: a full disk is told to
    // the event log once per channel and to the operator once for all
    // channels, until records are written again.
    void NoteLostRecord(const CChannel& chl, CChannelFiles& files, u32 error);

    CBackupCopier m_copier;
    CStatusWriter m_statusWriter;
    CChannelDbBook m_db;
};
