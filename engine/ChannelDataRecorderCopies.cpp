/*
 * Brings copies of a channel's data file up to date in two ways. CopyVqaToBakDir only describes
 * the copy in a job and queues it with m_copier, while CopyChlBakFile overwrites the backup at
 * once under the channel's lock and leaves it open for further records. Both first write out the
 * held records, so that the copy does not lack them.
 */
#include "ChannelDataRecorder.h"

#include <limits>

#include "BackupNames.h"
#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "ChannelFiles.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"

using namespace ChlRecorder;

void CChannelDataRecorder::CopyVqaToBakDir(CChannel& chl)
{
    CRecordBatch::WriteHeldRecords(chl);
    const st_Start* start = chl.GetStartRecord();
    if (!start) return;
    CBackupCopier::Job job;
    job.target = BakTargetPath(chl);
    if (job.target.empty()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::CopyVqaToBakDir(Unit=%u,ChlID=%u): Dst File is Empty!",
                                      UnitNo(chl), ChlNo(chl));
        return;
    }
    job.source = chl.GetVqaFileName();
    // The records written so far; those appended during the copy wait for
    // the next one.
    job.length = std::numeric_limits<u64>::max();
    // With no data file open the length stays at the maximum, which sets no practical limit.
    if (CFileVqa8* file = FilesOf(chl).pFileVqa.get()) file->ReadLength(&job.length);
    job.replace = !start->bBakAddTime;
    job.fallback = TimeStampedPath(job.target);
    job.who = "CChannel::CopyVqaToBakDir";
    job.unitNo = UnitNo(chl);
    job.chlNo = ChlNo(chl);
    m_copier.Queue(std::move(job));
}

bool CChannelDataRecorder::CopyChlBakFile(CChannel& chl, const std::string& source)
{
    // The record writers append to the backup under the channel's lock.
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    CChannelFiles& files = FilesOf(chl);
    // The backup is closed before its path is overwritten, and pFileBak is set again only when
    // everything below has succeeded.
    files.CloseBackup();
    const std::string bak = BakPath(chl);
    MakeParentFolder(bak);
    int error = 0;
    if (!CBackupCopier::CopyFile(source, std::numeric_limits<u64>::max(), bak, true, &error)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::CopyChlBakFile(UnitID=%u,ChlID=%u) CopyFile Error !",
                                      UnitNo(chl), ChlNo(chl));
        return false;
    }
    auto file = OpenVqa(chl, bak, OPEN_ALWAYS, "CChannel::CopyChlBakFile");
    // Appended records belong after the copied ones, so the position must be at the end before
    // writers get the file.
    if (!file || !file->Seek64(0, FILE_END)) return false;
    files.pFileBak = std::move(file);
    return true;
}
