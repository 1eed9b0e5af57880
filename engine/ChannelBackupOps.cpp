#include "ChannelBackupOps.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "BackupNames.h"
#include "Channel.h"
#include "ChannelDataRecorder.h"
#include "records/AppPaths.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"
#include "records/VqaToExcel.h"

void CChannelBackupOps::SetBakSetting(CChannel& chl, const st_Start& settings) { chl.SetBakSetting(settings); }

void CChannelBackupOps::BakFile(CChannel& chl, const std::string& folder, bool defaultName, const std::string& name)
{
    const u32 unitNo = chl.GetUnit() + 1;
    const u32 chlNo = chl.GetChl() + 1;
    CBackupCopier::Job job;
    {
        HALVIK::CLockGuard guard(chl.Lock());
        CRecordBatch::WriteHeldRecords(chl);
        job.source = chl.GetVqaFileName();
        job.target = CBackupNames::OnDemandPath(folder, defaultName, name, chl.GetStartRecord(), job.source, unitNo,
                                                chlNo);
    }
    if (job.target.empty() || job.source.empty()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::BakFile(Unit=%u,ChlID=%u): Dst File is Empty!", unitNo,
                                      chlNo);
        return;
    }
    // The records that stand in the file now; those appended meanwhile wait
    // for the next copy.
    struct stat st {};
    job.length = ::stat(job.source.c_str(), &st) == 0 ? static_cast<u64>(st.st_size) : 0;
    job.replace = false;
    job.fallback = CBackupNames::TimeStamped(job.target);
    job.who = "CChannel::BakFile";
    job.unitNo = unitNo;
    job.chlNo = chlNo;
    m_Copier.Queue(std::move(job));
}

bool CChannelBackupOps::Export(CChannel& chl, const st_Start& block)
{
    CLogFile& log = CLogFile::Instance();
    const u32 unitNo = chl.GetUnit() + 1;
    const u32 chlNo = chl.GetChl() + 1;
    std::string source;
    u64 length = std::numeric_limits<u64>::max();
    st_Start start;
    bool hasStart = false;
    {
        // Only the file's name and length under the lock: the copy takes the
        // records written so far while recording goes on.
        HALVIK::CLockGuard guard(chl.Lock());
        CRecordBatch::WriteHeldRecords(chl);
        source = chl.GetVqaFileName();
        if (CFileVqa8* file = m_Recorder.GetDataFile(chl)) file->ReadLength(&length);
        if (const st_Start* s = chl.GetStartRecord()) {
            start = *s;
            hasStart = true;
        }
    }

    // A private copy under a name of its own: two exports never share it.
    std::string copy = AppPaths::StateFolder() + "/export_XXXXXX";
    const int fd = ::mkstemp(copy.data());
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (fd < 0 || source.empty() || !CBackupCopier::CopyFile(source, length, copy, true, &error)) {
        log.WriteLog(LOG_ERROR, "CChannel::ExportExcel(Unit=%u,ChlID=%u): Copy File Error(%d)!", unitNo, chlNo, error);
        if (fd >= 0) ::unlink(copy.c_str());
        return false;
    }

    bool done = false;
    const std::string workbook = CBackupNames::WorkbookPath(block, hasStart ? &start : nullptr, source, unitNo, chlNo);
    std::string saved;
    {
        CFileVqa8 file;
        if (!file.Open(copy.c_str(), OPEN_EXISTING)) {
            log.WriteLog(LOG_ERROR, "CChannel::ExportExcel(UnitID=%u,ChlID=%u) CreateFile(%s) Error !", unitNo, chlNo,
                         copy.c_str());
        } else if (workbook.empty()) {
            log.WriteLog(LOG_ERROR, "CChannel::ExportExcel(Unit=%u,ChlID=%u): Dst File is Empty!", unitNo, chlNo);
        } else {
            // A workbook of that name stays: the export takes the
            // time-stamped name, as a backup copy does.
            done = CVqaToExcel().Run(unitNo, chlNo, hasStart ? start.GetBatchNo() : std::string(), file, workbook,
                                     chl.GetCurMultiplier(), CBackupNames::TimeStamped(workbook), &saved);
        }
    }
    ::unlink(copy.c_str());
    // The operator looks for the name chosen: the event says where it went.
    if (done && saved != workbook) {
        log.WriteLog(LOG_HIT, "CChannel::ExportExcel(Unit=%u,ChlID=%u): %s exists, saved as %s", unitNo, chlNo,
                     workbook.c_str(), saved.c_str());
        CEventLog::Instance().AddTextMessage(evWorkbookRenamed, static_cast<int>(chl.GetDevice()),
                                             static_cast<int>(unitNo), static_cast<int>(chlNo), saved);
    }
    return done;
}
