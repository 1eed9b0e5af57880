/*
 * Gives a channel's data file and its backup a new header for changed steps, while the records
 * carry over unchanged. ModifyVqaSteps builds the new data file under a new name, switches the
 * channel to it, lets ModifyVqaStepsBak do the same for the backup through a temporary file, and
 * saves the unit's file names and status last. BuildRewrittenFile does the copying for both. A
 * backup that cannot be rewritten is logged but does not undo the new data file.
 */
#include "ChannelDataRecorder.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "ChannelFiles.h"
#include "UnitCtrl.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"

using namespace ChlRecorder;

// The source's head must have been read, since version, data offset and record count come from it.
// Success returns the flushed file, still open behind its last record, and sets *pCount; failure
// returns null and leaves *pCount alone. When the open itself fails nothing is unlinked, so a file
// that made CREATE_NEW fail survives.
std::unique_ptr<CFileVqa8> CChannelDataRecorder::BuildRewrittenFile(CChannel& chl, CFileVqa8& source,
                                                                     const std::string& path, u32 disposition,
                                                                     u64* pCount, const char* who)
{
    CLogFile& log = CLogFile::Instance();
    MakeParentFolder(path);
    auto file = OpenVqa(chl, path, disposition, who);
    if (!file) return nullptr;
    auto discard = [&]() {
        file.reset();
        ::unlink(path.c_str());
        return nullptr;
    };
    // The new file keeps the old one's layout, so its records carry over
    // byte for byte with their own CRCs.
    file->SetVersion(source.GetVersion());
    // WriteVqaHead refuses a file that already holds bytes, so the disposition has to yield an
    // empty one.
    if (!WriteVqaHead(chl, chl.GetStartTime(), file.get(), DetailVersion(chl))) return discard();
    const u32 size = Vqa::LayoutOfVersion(source.GetVersion()).nRecordSize;
    // Checked after the header is written, on the version the new file really has: raw bytes fit
    // only if both layouts have the same record size.
    if (Vqa::LayoutOfVersion(file->GetVersion()).nRecordSize != size) {
        log.WriteLog(LOG_ERROR, "%s(Unit=%u,ChlID=%u): records of version %u cannot be carried over!", who,
                     UnitNo(chl), ChlNo(chl), source.GetVersion());
        return discard();
    }

    const u64 count = source.GetRecordCount();
    u64 left = count * size;
    // At most 4096 whole records per pass: 10000 records go in passes of 4096, 4096 and 1808. With
    // no records the buffer is empty, the loop is skipped and the file holds just its header.
    std::vector<u8> buffer(std::min<u64>(left, u64(4096) * size));
    bool ok = source.Seek64(static_cast<i64>(source.GetDataOffset()), FILE_BEGIN);
    while (ok && left > 0) {
        const u32 want = static_cast<u32>(std::min<u64>(left, buffer.size()));
        u32 got = 0;
        // A short read counts as a failure, as the new file would otherwise lack records the old
        // one has.
        ok = source.Read(buffer.data(), want, &got) && got == want && file->Write(buffer.data(), want);
        left -= want;
    }
    if (!ok || !file->Flush()) {
        log.WriteLog(LOG_ERROR, "%s(Unit=%u,ChlID=%u): WriteVqaData Error!", who, UnitNo(chl), ChlNo(chl));
        if (IsDiskFull(file->GetLastError())) ShowDiskFull();
        return discard();
    }
    *pCount = count;
    return file;
}

// On false the channel goes on with its old data file, and the unit's entry names that file. The
// result says nothing about the backup.
bool CChannelDataRecorder::ModifyVqaSteps(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    CLogFile& log = CLogFile::Instance();
    CChannelFiles& files = FilesOf(chl);
    if (!files.pFileVqa) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaSteps(Unit=%u,ChlID=%u) m_pFileVqa = NULL Error!", UnitNo(chl),
                     ChlNo(chl));
        return false;
    }
    CUnitCtrl* unit = chl.GetUnitCtrl();
    if (!unit) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaSteps() m_pUnitCtrl Is NULL Error!");
        return false;
    }
    // The source below reads through a handle of its own, so what the open file still holds must
    // be written out first.
    files.pFileVqa->Flush();

    // The old file stays open and written until the new one is complete.
    CFileVqa8 source;
    if (!source.Open(chl.GetVqaFileName().c_str(), OPEN_EXISTING) || source.ReadHead() <= 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaSteps() fileTempVqa.CreateFile Error!");
        return false;
    }
    const int k = static_cast<int>(chl.GetChl());
    // Put back on each failure from here on, including one of MakeDataFileName itself.
    const st_ChlDataFileName before = unit->GetDataFileName(k);
    if (!unit->MakeDataFileName(k)) {
        unit->SetDataFileName(k, before);
        return false;
    }
    const std::string path = unit->GetDataFileName(k).GetFileName();
    u64 count = 0;
    // A new name never replaces an existing file.
    auto file = BuildRewrittenFile(chl, source, path, CREATE_NEW, &count, "CChannel::ModifyVqaSteps");
    if (!file) {
        unit->SetDataFileName(k, before);
        return false;
    }
    // The open file and the channel's name for it change together under the lock. The old file is
    // not removed here.
    files.pFileVqa = std::move(file);
    chl.SetVqaFileName(path);
    ModifyVqaStepsBak(chl);
    // Saved only after the switch, so the stored name refers to a complete file.
    unit->SaveUnitDataFileName();
    unit->SaveStatus();
    log.WriteLog(LOG_HIT, "CChannel::ModifyVqaSteps(Unit=%u,ChlID=%u,Count=%llu): Copy File is OK!", UnitNo(chl),
                 ChlNo(chl), static_cast<unsigned long long>(count));
    return true;
}

void CChannelDataRecorder::ModifyVqaStepsBak(CChannel& chl)
{
    if (!chl.IsBakFileEnabled()) return;
    // ModifyVqaSteps already holds this lock when it calls, so the lock must be one its holder can
    // take again.
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    CLogFile& log = CLogFile::Instance();
    CChannelFiles& files = FilesOf(chl);
    if (files.pFileBak) files.pFileBak->Flush();

    const std::string bak = BakPath(chl);
    CFileVqa8 source;
    if (!source.Open(bak.c_str(), OPEN_EXISTING) || source.ReadHead() <= 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaStepsBak() fileTempVqa.CreateFile Error!");
        return;
    }
    // Built beside the backup and renamed over it only when complete: the
    // backup is never without its records, whatever happens meanwhile.
    const std::string temp = bak + ".new";
    u64 count = 0;
    // CREATE_ALWAYS lets a temporary file left by an interrupted run be overwritten.
    auto file = BuildRewrittenFile(chl, source, temp, CREATE_ALWAYS, &count, "CChannel::ModifyVqaStepsBak");
    if (!file) return;
    if (::rename(temp.c_str(), bak.c_str()) != 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaStepsBak CopyFile(%u,%u)!", UnitNo(chl), ChlNo(chl));
        file.reset();
        ::unlink(temp.c_str());
        return;
    }
    SyncFolder(ParentFolder(bak));
    // The open handle follows the file through the rename, so it now writes to the backup's path.
    // Until this point pFileBak still refers to the previous backup.
    files.pFileBak = std::move(file);
}
