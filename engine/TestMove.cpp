/*
 * Carries a running test from one channel to another in four copies, each of which ends the move
 * when it fails. Move runs them in a fixed order: step file, data file, backup file, status. The
 * status comes last because it restarts the target, which by then needs its files and the data
 * file name that the second copy made. Reads of the source's data file and status are done under
 * the source's lock, after the records held for it are written out.
 */
#include "TestMove.h"

#include <filesystem>
#include <limits>

#include "BackupCopier.h"
#include "Channel.h"
#include "ChannelDataRecorder.h"
#include "UnitCtrl.h"
#include "records/LogFile.h"
#include "records/StepFile.h"
#include "records/ChlStatus.h"

namespace {

constexpr u64 kWholeFile = std::numeric_limits<u64>::max();

bool CopyStepToNewChl(CChannel& source, CChannel& target)
{
    const std::string from = CStepFile::StepFilePath(source.GetRoot(), source.GetUnit(), source.GetChl());
    const std::string to = CStepFile::StepFilePath(target.GetRoot(), target.GetUnit(), target.GetChl());
    // The target's lock is held while its step file is replaced; the source's lock is not taken
    // here.
    HALVIK::CLockGuard guard(target.Lock());
    int error = 0;
    return CBackupCopier::CopyFile(from, kWholeFile, to, true, &error);
}

bool CopyVqaToNewChl(CUnitCtrl& sourceUnit, int sourceChl, CChannel& source, CUnitCtrl& targetUnit, int targetChl)
{
    // Both checks on the source come before MakeDataFileName, so a source without a data file
    // leaves the target's name as it was.
    const std::string from = sourceUnit.GetDataFileName(sourceChl).GetFileName();
    if (from.empty()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CWatchUnitView::CopyVqaToNewChl() strOldVqa.IsEmpty Fail!");
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(from, ec)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CWatchUnitView::CopyVqaToNewChl() %s is missing!", from.c_str());
        return false;
    }
    // The target gets a data file of its own: a new name, and a copy that
    // never replaces a file already there.
    const bool named = targetUnit.MakeDataFileName(targetChl);
    const std::string to = targetUnit.GetDataFileName(targetChl).GetFileName();
    bool copied = false;
    if (named && !to.empty()) {
        // The source appends its records under its lock, those a read step
        // holds first.
        HALVIK::CLockGuard guard(source.Lock());
        // Without this the copy would lack the records that a read step still holds in memory.
        CRecordBatch::WriteHeldRecords(source);
        int error = 0;
        copied = CBackupCopier::CopyFile(from, kWholeFile, to, false, &error);
    }
    targetUnit.SaveUnitDataFileName();
    return copied;
}

bool CopyVqaBakToNewChl(CChannel& source, CChannel& target)
{
    const std::string from = CChannelDataRecorder::BakPath(source);
    // An empty name ends the move with EStep::BackupFile, unlike a backup copy that fails further
    // down.
    if (source.GetBakName().empty()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CWatchUnitView::CopyVqaBakToNewChl() strOldVqa.IsEmpty Fail!");
        return false;
    }
    // The backup copy writes its own log lines; it does not stop the move.
    target.CopyChlBakFile(from);
    return true;
}

bool CopyStatusToNewChl(CChannel& source, CChannel& target, CUnitCtrl& targetUnit, int targetChl)
{
    st_ChlStatus record;
    {
        // The lock covers only the reading of the source and is released before the target is
        // touched.
        HALVIK::CLockGuard guard(source.Lock());
        // Records a read step holds for the source go to its files first:
        // the source's record is taken only of what its files hold.
        CRecordBatch::WriteHeldRecords(source);
        if (!source.TryFillStatus(record)) return false;
    }
    // The rest of the record stays the source's, so the target carries on from the source's state.
    // The unit and channel must be the target's own, and the flags are set whatever the source
    // held, so that the record describes a running test that is to be resumed.
    record.nUnit = target.GetUnit();
    record.nChl = target.GetChl();
    record.bStartRequest = 1;
    record.bUserStop = 0;
    record.bRunning = 1;
    record.bNeedResume = 1;
    target.RestoreStatus(record);
    // This is the entry that CopyVqaToNewChl renamed, so the restart goes on in the copy and not
    // in the source's file.
    const st_ChlDataFileName& entry = targetUnit.GetDataFileName(targetChl);
    target.ReStart(target.GetRoot(), entry.GetFileName(), entry.GetStartTime());
    return true;
}

} // namespace

CTestMove::EStep CTestMove::Move(CUnitCtrl& sourceUnit, int sourceChl, CUnitCtrl& targetUnit, int targetChl)
{
    CChannel* source = sourceUnit.GetChannel(sourceChl);
    CChannel* target = targetUnit.GetChannel(targetChl);
    // A channel moved onto itself would have its own files as both source and target.
    if (!source || !target || source == target) return EStep::NoChannel;
    if (!CopyStepToNewChl(*source, *target)) return EStep::StepFile;
    if (!CopyVqaToNewChl(sourceUnit, sourceChl, *source, targetUnit, targetChl)) return EStep::DataFile;
    if (!CopyVqaBakToNewChl(*source, *target)) return EStep::BackupFile;
    if (!CopyStatusToNewChl(*source, *target, targetUnit, targetChl)) return EStep::Status;
    return EStep::Done;
}

const char* CTestMove::Name(EStep step)
{
    switch (step) {
    case EStep::StepFile: return "CopyStepToNewChl";
    case EStep::DataFile: return "CopyVqaToNewChl";
    case EStep::BackupFile: return "CopyVqaBakToNewChl";
    case EStep::Status: return "CopyStatusToNewChl";
    case EStep::NoChannel: return "FindChannels";
    case EStep::Done: break;
    }
    return "";
}
