/*
 * Takes a channel's records from the append calls to the database and files, and does the periodic
 * work of the tick. An append either joins the calling thread's open batch or is written at once;
 * both ways lead to WriteHeld, which picks the database row and whether the unit's status is
 * saved, and then to WriteRecord for the files. The tick writes held records first, then flushes
 * files whose interval has passed and starts a timed copy when one is due. The flush and copy
 * times in the channel's files link the tick with step acknowledgements and newly opened files.
 */
#include "ChannelDataRecorder.h"

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "ChannelFiles.h"
#include "UnitCtrl.h"
#include "records/Clock.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"

using namespace ChlRecorder;

void CChannelDataRecorder::NoteLostRecord(const CChannel& chl, CChannelFiles& files, u32 error)
{
    if (!IsDiskFull(error)) return;
    bool first = false;
    // False means this channel is already marked, so a run of lost records gives one event, not
    // one per record.
    if (!files.EnterDiskFull(&first)) return;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): disk full, records lost!",
                                  UnitNo(chl), ChlNo(chl));
    CEventLog::Instance().AddMessage(evDiskFull, static_cast<int>(chl.GetDevice()), static_cast<int>(UnitNo(chl)),
                                     static_cast<int>(ChlNo(chl)));
    if (first) ShowDiskFull();
}

void CChannelDataRecorder::WriteRecord(CChannel& chl, const st_VqaData& data, bool saveStatus, const char* dataError,
                                       const char* bakError)
{
    CChannelFiles& files = FilesOf(chl);
    // Without a data file the record still goes to the backup. When the write fails, the return
    // below skips the backup too, so it gets no record that an open data file refused.
    if (files.pFileVqa && files.pFileVqa->WriteVqaData(data) <= 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): %s", UnitNo(chl),
                                      ChlNo(chl), dataError);
        NoteLostRecord(chl, files, files.pFileVqa->GetLastError());
        return;
    }
    // A failure here leaves the record in the data file but not in the backup, and the unit's
    // status is not saved for it.
    if (files.pFileBak && files.pFileBak->WriteVqaData(data) <= 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): %s", UnitNo(chl),
                                      ChlNo(chl), bakError);
        NoteLostRecord(chl, files, files.pFileBak->GetLastError());
        return;
    }
    // Reached only when every open file took the record. With no data file open, the disk-full
    // mark stays.
    if (files.pFileVqa) files.LeaveDiskFull();
    files.ParkIfOverBudget();
    if (!saveStatus) return;
    if (CUnitCtrl* unit = chl.GetUnitCtrl()) SaveUnitStatus(*unit);
}

// In database mode a record's row goes to the database before the files: a
// crash never leaves a record in the file without its row.

void CChannelDataRecorder::WriteHeld(CRecordBatch::EKind kind, CChannel& chl, const st_VqaData& record)
{
    using EKind = CRecordBatch::EKind;
    // Read when the record is written, not when it was appended, so a held record follows the mode
    // in force at that moment.
    const bool db = chl.IsAccessDbMode();
    // Data and step-start records ask for a status save; events and test starts do not.
    switch (kind) {
    case EKind::Data:
        if (db) m_db.InsertRecord(chl, record);
        WriteRecord(chl, record, true, "WriteVqaData Error!", "WriteVqaData bak Error!");
        break;
    case EKind::Event:
        if (db) m_db.InsertRecord(chl, record);
        WriteRecord(chl, record, false, "WriteVqaData Log Error!", "WriteVqaData bak Log Error!");
        break;
    case EKind::Start:
        if (db) m_db.StartTest(chl, record);
        WriteRecord(chl, record, false, "WriteVqaData Log Error!", "WriteVqaData bak Log Error!");
        break;
    case EKind::StepStart:
        if (db) m_db.StepStart(chl, record);
        WriteRecord(chl, record, true, "WriteVqaData Error!", "WriteVqaData bak Error!");
        break;
    }
}

namespace {

// Held by the calling thread's read step when it has a batch open, else
// written at once, after any the channel holds.
void Append(CRecordBatch::IWriter& writer, CRecordBatch::EKind kind, CChannel& chl, const st_VqaData& record)
{
    // With a batch open the call returns before the record is in any file, so callers can't take
    // the return as proof of writing.
    if (CRecordBatch* batch = CRecordBatch::Current()) {
        batch->Add(writer, kind, chl, record);
        return;
    }
    // Older held records go first, or this one would land ahead of them in the file.
    CRecordBatch::WriteHeldRecords(chl);
    writer.WriteHeld(kind, chl, record);
}

} // namespace

void CChannelDataRecorder::AppendData(CChannel& chl, const st_VqaData& record)
{
    Append(*this, CRecordBatch::EKind::Data, chl, record);
}

void CChannelDataRecorder::AppendEvent(CChannel& chl, const st_VqaData& record)
{
    Append(*this, CRecordBatch::EKind::Event, chl, record);
}

void CChannelDataRecorder::AppendStart(CChannel& chl, const st_VqaData& record)
{
    Append(*this, CRecordBatch::EKind::Start, chl, record);
}

void CChannelDataRecorder::AppendStepStart(CChannel& chl, const st_VqaData& record)
{
    Append(*this, CRecordBatch::EKind::StepStart, chl, record);
}

void CChannelDataRecorder::SaveUnitStatus(CUnitCtrl& unit) { unit.SaveStatusLater(); }

// ---------------------------------------------------------------- timer

void CChannelDataRecorder::OnTimer(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    // Done before the flush and the copy, so that both cover the records held until now.
    CRecordBatch::WriteHeldRecords(chl);
    CChannelFiles& files = FilesOf(chl);
    const std::time_t now = Clock::NowSeconds();
    // With the status writer the flush is its round's, off the line's
    // threads; else a failed flush stays as the file's last error.
    CStatusWriter* writer = GetStatusWriter();
    // With a last flush at 1000, a tick at 1120 does nothing and one at 1121 flushes. A time of 0
    // is long past, so it is due at once.
    if (files.pFileVqa && now - files.tLastFlush > kFlushInterval) {
        // Set before the outcome is known: a failed flush waits for the next interval instead of
        // being tried at every tick.
        files.tLastFlush = now;
        ++files.nFlushes;
        if (writer)
            writer->RequestSync(chl.GetRoot());
        else
            files.pFileVqa->Flush();
    }
    if (files.pFileBak && now - files.tLastBakFlush > kBakFlushInterval) {
        files.tLastBakFlush = now;
        ++files.nBakFlushes;
        if (writer)
            writer->RequestSync(chl.GetRoot());
        else
            files.pFileBak->Flush();
    }
    files.ParkIfOverBudget();
    const st_Start* start = chl.GetStartRecord();
    // Only timed copies depend on the start record; the flushes above happen without one.
    if (!start || !start->bBakTimer) return;
    // An interval of 0 would copy the whole file at every tick.
    const u32 minutes = start->nBakInterval != 0 ? start->nBakInterval : kDefaultBakInterval;
    // The default of 30 minutes gives 1800 seconds. The cast comes before the multiplication so
    // that a large interval is not wrapped in 32 bits.
    if (now - files.tLastBak >= static_cast<std::time_t>(minutes) * 60) {
        CopyVqaToBakDir(chl);
        files.tLastBak = now;
    }
}

// Makes both files due at the next tick, whatever their last flush time; nothing is flushed here,
// so the acknowledgement doesn't wait for the disk.
void CChannelDataRecorder::OnStepAck(CChannel& chl)
{
    CChannelFiles& files = FilesOf(chl);
    files.tLastFlush = 0;
    files.tLastBakFlush = 0;
}
