#include "ChannelDataRecorder.h"

#include <charconv>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <unistd.h>
#include <vector>

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "ChannelFiles.h"
#include "records/ClampCast.h"
#include "records/FileVqa8.h"
#include "records/GbkText.h"
#include "records/LogFile.h"
#include "records/VqaBackupMirror.h"
#include "records/VqaKeptCopy.h"
#include "records/VqaStepTable.h"

using namespace ChlRecorder;

namespace {

// The specific capacity the operator typed; an empty text counts as 0.
float ParseSpecCap(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return 0.0f;
    if (text[begin] == '+') ++begin;
    float value = 0.0f;
    const auto result = std::from_chars(text.data() + begin, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0f;
}

} // namespace

bool CChannelDataRecorder::WriteVqaHead(CChannel& chl, const std::string& startTime, CFileVqa8* file,
                                        const std::string& detailVersion)
{
    CLogFile& log = CLogFile::Instance();
    const u32 m = chl.GetCurMultiplier();

    st_ChlInfo info{};
    info.nChannel = static_cast<u16>(ChlNo(chl));
    info.nComUnit = static_cast<u16>(chl.GetDevice() * 100 + UnitNo(chl));
    info.nMarker = 0x6501;
    info.nCurMultiplier = m;
    info.nCurRange = chl.GetCurRange();
    info.nCurRange2 = chl.GetCurRange();
    info.nVolRange = chl.GetVoltRange();
    info.nVolRange2 = chl.GetVoltRange();

    st_TestInfo test{};
    test.byComNo = static_cast<u8>(chl.GetDevice());
    test.byUnit = static_cast<u8>(UnitNo(chl));
    test.byChannel = static_cast<u8>(ChlNo(chl));
    test.nOne = 1;
    test.nZero = 0;
    if (const st_Protect* protect = chl.GetProtect()) {
        // Written whatever the enable bytes say; truncated as the limits are
        // compared.
        test.nVolUpper = protect->VolUpperCode();
        test.nVolLower = protect->VolLowerCode();
        test.nCurLimit = protect->CurRangeCode(m);
        test.nCurLimitNeg = ClampCast<i32>(-i64(test.nCurLimit));
    }
    if (const st_Record* record = chl.GetRecord()) {
        test.nVolInterval = record->bVolOn ? ClampCast<u16>(record->nVol) : 0;
        test.nCurInterval = record->bCurOn ? ClampCast<u16>(record->nCur) : 0;
        test.nTimeInterval = record->bTimeOn ? ClampCast<u16>(record->nTime) : 0;
    }
    GbkText::ToField(test.szStartTime, sizeof(test.szStartTime), startTime);
    if (const st_Start* start = chl.GetStartRecord()) {
        test.byStartStep = ClampCast<u8>(start->nStartStep);
        // Creator, batch number and remark, byte for byte.
        constexpr size_t kTexts = sizeof(test.szCreator) + sizeof(test.szBatchNo) + sizeof(test.szRemark);
        static_assert(offsetof(st_Start, szRemark) + sizeof(st_Start::szRemark) - offsetof(st_Start, szCreator) ==
                      kTexts);
        std::memcpy(test.szCreator, reinterpret_cast<const char*>(start) + offsetof(st_Start, szCreator), kTexts);
    }

    std::vector<st_StepInfoVer1> table;
    try {
        if (chl.GetSteps()) table = BuildStepInfoTable(*chl.GetSteps(), m);
    } catch (const std::bad_alloc&) {
        log.WriteLog(LOG_ERROR, "CChannel::WriteVqaHead(UnitID=%u,ChlID=%u) new st_StepInfoVer1,No memory Error !",
                     UnitNo(chl), ChlNo(chl));
        return false;
    }
    if (!file) return false;

    u64 length = 0;
    if (!file->ReadLength(&length) || length != 0) {
        log.WriteLog(LOG_ERROR,
                     "CChannel::WriteVqaHead(UnitID=%u,ChlID=%u) the file holds %llu bytes, no header written over "
                     "them!",
                     UnitNo(chl), ChlNo(chl), static_cast<unsigned long long>(length));
        return false;
    }
    file->SetUnitChl(UnitNo(chl), ChlNo(chl));
    const std::string& specCap = chl.GetSpecCap();
    return file->CreateVqa(info, test, table.data(), static_cast<u32>(table.size()),
                           ParseSpecCap(specCap.empty() ? "0" : specCap), "", detailVersion) > 0;
}

bool CChannelDataRecorder::CreateDataFiles(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    CChannelFiles& files = FilesOf(chl);
    // The files of the channel's last test are flushed with the new ones by
    // the start's status save, or at once by the writer when the start fails.
    CStatusWriter* writer = GetStatusWriter();
    files.CloseAll(writer == nullptr);

    const std::string& path = chl.GetVqaFileName();
    const std::string bak = BakPath(chl);
    // A file that holds bytes is never this test's to remove.
    std::error_code ec;
    const bool held = std::filesystem::file_size(path, ec) > 0 && !ec;
    bool bakTouched = false;
    // A test that cannot have all its files leaves none of them behind.
    auto discard = [&]() {
        files.CloseAll();
        if (writer) writer->RequestSync(chl.GetRoot());
        if (!held) ::unlink(path.c_str());
        if (bakTouched) ::unlink(bak.c_str());
        return false;
    };
    MakeParentFolder(path);
    auto file = OpenVqa(chl, path, OPEN_ALWAYS, "CChannel::Start");
    if (!file) {
        if (writer) writer->RequestSync(chl.GetRoot());
        return false;
    }
    file->SetCreateFlush(false);
    const std::string detail = DetailVersion(chl);
    if (!WriteVqaHead(chl, chl.GetStartTime(), file.get(), detail)) {
        file.reset();
        return discard();
    }
    TakeDataFile(files, std::move(file));
    if (!chl.IsBakFileEnabled()) {
        files.ParkIfOverBudget();
        return true;
    }

    auto bakFile = OpenBakFile(chl, "CChannel::Start");
    if (!bakFile) return discard();
    bakTouched = true;
    bakFile->SetCreateFlush(false);
    // The backup of the channel's previous test makes way for this one.
    if (!bakFile->Seek64(0, FILE_BEGIN) || !bakFile->SetEndOfFile()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::Start(UnitID=%u,ChlID=%u) SetEndOfFile %s Error=%u !",
                                      UnitNo(chl), ChlNo(chl), bak.c_str(), bakFile->GetLastError());
        bakFile.reset();
        return discard();
    }
    if (!WriteVqaHead(chl, chl.GetStartTime(), bakFile.get(), detail)) {
        bakFile.reset();
        return discard();
    }
    files.pFileBak = std::move(bakFile);
    files.ParkIfOverBudget();
    return true;
}

void CChannelDataRecorder::RemoveDataFiles(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    FilesOf(chl).CloseAll();
    ::unlink(chl.GetVqaFileName().c_str());
    if (chl.IsBakFileEnabled()) ::unlink(BakPath(chl).c_str());
}

bool CChannelDataRecorder::ReopenDataFiles(CChannel& chl, u32* writeError)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CRecordBatch::WriteHeldRecords(chl);
    CLogFile& log = CLogFile::Instance();
    CChannelFiles& files = FilesOf(chl);
    files.CloseAll();

    const std::string& path = chl.GetVqaFileName();
    auto file = OpenVqa(chl, path, OPEN_EXISTING, "CChannel::ReStart");
    if (!file) return false;
    if (file->ReadHead() <= 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart(UnitID=%u,ChlID=%u) ReadHead %s Error !", UnitNo(chl), ChlNo(chl),
                     path.c_str());
        return false;
    }
    TakeDataFile(files, std::move(file));
    if (!chl.IsBakFileEnabled()) {
        files.ParkIfOverBudget();
        return true;
    }

    const std::string bak = BakPath(chl);
    auto bakFile = OpenBakFile(chl, "CChannel::ReStart");
    if (!bakFile) return false;
    // The records appended from now on go to both files alike: only a backup
    // that holds the data file's records (a first part of them is completed
    // from the data file) can repair a later tear. Any other (no sound
    // header, a torn record, another test, records of its own) starts again
    // as a copy of the data file; the restart's check (CVqaResumeCheck::
    // Prepare) has already given the data file every sound record that such
    // a backup of the same test held and the data file lacked. One that
    // still holds a sound record the data file lacks (the two disagree: one
    // missed a write) is kept beside under a name of its own first.
    CVqaBackupMirror::EState state = CVqaBackupMirror::Compare(*files.pFileVqa, *bakFile);
    if (state == CVqaBackupMirror::EState::Prefix && CVqaBackupMirror::Complete(*files.pFileVqa, *bakFile))
        state = CVqaBackupMirror::EState::Equal;
    if (state != CVqaBackupMirror::EState::Equal) {
        bakFile.reset();
        int error = 0;
        log.WriteLog(LOG_WARN, "CChannel::ReStart(UnitID=%u,ChlID=%u) backup %s is not the data file's, copied again!",
                     UnitNo(chl), ChlNo(chl), bak.c_str());
        char who[64];
        std::snprintf(who, sizeof(who), "CChannel::ReStart(UnitID=%u,ChlID=%u)", UnitNo(chl), ChlNo(chl));
        std::string kept;
        if (!CVqaKeptCopy::KeepUnlessCovered(bak, path, who, &kept)) return false;
        if (!CBackupCopier::CopyFile(path, std::numeric_limits<u64>::max(), bak, true, &error)) {
            if (!kept.empty()) CVqaKeptCopy::Forget(bak, kept);
            log.WriteLog(LOG_ERROR, "CChannel::ReStart(UnitID=%u,ChlID=%u,ErrorCode=%d) CreateFile %s Error !",
                         UnitNo(chl), ChlNo(chl), error, bak.c_str());
            if (IsDiskFull(static_cast<u32>(error))) ShowDiskFull();
            if (writeError) *writeError = static_cast<u32>(error);
            return false;
        }
        SyncFolder(ParentFolder(bak));
        bakFile = OpenVqa(chl, bak, OPEN_EXISTING, "CChannel::ReStart");
        if (!bakFile || bakFile->ReadHead() <= 0) return false;
    }
    files.pFileBak = std::move(bakFile);
    files.ParkIfOverBudget();
    return true;
}
