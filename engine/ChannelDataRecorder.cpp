#include "ChannelDataRecorder.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <new>
#include <unistd.h>
#include <vector>

#include "BackupNames.h"
#include "Channel.h"
#include "ChannelFiles.h"
#include "UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/ClampCast.h"
#include "records/Clock.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/GbkText.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/StepFile.h"
#include "records/VqaStepTable.h"

namespace {

constexpr u8 kCycleStep = 5;
constexpr u8 kEndStep = 6;

u32 UnitNo(const CChannel& chl) { return chl.GetUnit() + 1; }
u32 ChlNo(const CChannel& chl) { return chl.GetChl() + 1; }

std::string ParentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void MakeParentFolder(const std::string& path)
{
    const std::string folder = ParentFolder(path);
    if (!folder.empty()) AppPaths::MakeFolders(folder);
}

// Makes a rename in `folder` survive a power cut.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A file that may grow no further (its size limit) loses records as a full
// disk does.
bool IsDiskFull(u32 error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void ShowDiskFull()
{
    COperatorAlert::Instance().Show("Disk is Full Error, please delete some files!", "Error");
}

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

const st_Step* WorkingStep(const CChannel& chl)
{
    const CStepList* steps = chl.GetSteps();
    const i32 id = chl.GetWorkingStepID();
    return steps && id >= 0 ? steps->At(static_cast<size_t>(id)) : nullptr;
}

std::string DetailVersion(const CChannel& chl)
{
    CUnitCtrl* unit = chl.GetUnitCtrl();
    return unit ? unit->GetDetailVersionText() : std::string();
}

} // namespace

CChannelDataRecorder::CChannelDataRecorder() = default;

CChannelDataRecorder::~CChannelDataRecorder() = default;

CChannelFiles& CChannelDataRecorder::FilesOf(const CChannel& chl) { return chl.Files(); }

CFileVqa8* CChannelDataRecorder::GetDataFile(const CChannel& chl) { return FilesOf(chl).pFileVqa.get(); }

CFileVqa8* CChannelDataRecorder::GetBakFile(const CChannel& chl) { return FilesOf(chl).pFileBak.get(); }

u32 CChannelDataRecorder::GetTimedFlushCount(const CChannel& chl, bool backup)
{
    const CChannelFiles& files = FilesOf(chl);
    return backup ? files.nBakFlushes : files.nFlushes;
}

bool CChannelDataRecorder::HasDataFile(const CChannel& chl) { return GetDataFile(chl) != nullptr; }

// ---------------------------------------------------------------- paths

std::string CChannelDataRecorder::BakPath(const CChannel& chl)
{
    return chl.GetRoot() + "/sys/bak/" + chl.GetBakName();
}

std::string CChannelDataRecorder::BakTargetPath(const CChannel& chl)
{
    const st_Start* start = chl.GetStartRecord();
    return start ? CBackupNames::TargetPath(*start, chl.GetVqaFileName(), UnitNo(chl), ChlNo(chl)) : std::string();
}

std::string CChannelDataRecorder::TimeStampedPath(const std::string& path) { return CBackupNames::TimeStamped(path); }

// ---------------------------------------------------------------- header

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

std::unique_ptr<CFileVqa8> CChannelDataRecorder::OpenVqa(const CChannel& chl, const std::string& path,
                                                          u32 disposition, const char* who)
{
    CLogFile& log = CLogFile::Instance();
    std::unique_ptr<CFileVqa8> file;
    try {
        file = std::make_unique<CFileVqa8>();
    } catch (const std::bad_alloc&) {
        log.WriteLog(LOG_ERROR, "%s(UnitID=%u,ChlID=%u) new CFileVqa Error !", who, UnitNo(chl), ChlNo(chl));
        return nullptr;
    }
    if (file->Open(path.c_str(), disposition)) return file;
    log.WriteLog(LOG_ERROR, "%s(UnitID=%u,ChlID=%u) CreateFile %s Error !", who, UnitNo(chl), ChlNo(chl),
                 path.c_str());
    if (IsDiskFull(file->GetLastError())) {
        ShowDiskFull();
        log.WriteLog(LOG_ERROR, "%s(UnitID=%u,ChlID=%u) CreateFile %s  ERROR_HANDLE_DISK_FULL Error !", who,
                     UnitNo(chl), ChlNo(chl), path.c_str());
    }
    return nullptr;
}

std::unique_ptr<CFileVqa8> CChannelDataRecorder::OpenBakFile(const CChannel& chl, const char* who)
{
    const std::string bak = BakPath(chl);
    MakeParentFolder(bak);
    return OpenVqa(chl, bak, OPEN_ALWAYS, who);
}

void CChannelDataRecorder::TakeDataFile(CChannelFiles& files, std::unique_ptr<CFileVqa8> file)
{
    files.pFileVqa = std::move(file);
    // Flushed at the first tick; the first timed copy one interval on.
    files.tLastFlush = files.tLastBakFlush = 0;
    files.tLastBak = Clock::NowSeconds();
}

bool CChannelDataRecorder::CreateDataFiles(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CChannelFiles& files = FilesOf(chl);
    files.CloseAll();

    const std::string& path = chl.GetVqaFileName();
    const std::string bak = BakPath(chl);
    // A file that holds bytes is never this test's to remove.
    std::error_code ec;
    const bool held = std::filesystem::file_size(path, ec) > 0 && !ec;
    bool bakTouched = false;
    // A test that cannot have all its files leaves none of them behind.
    auto discard = [&]() {
        files.CloseAll();
        if (!held) ::unlink(path.c_str());
        if (bakTouched) ::unlink(bak.c_str());
        return false;
    };
    MakeParentFolder(path);
    auto file = OpenVqa(chl, path, OPEN_ALWAYS, "CChannel::Start");
    if (!file) return false;
    const std::string detail = DetailVersion(chl);
    if (!WriteVqaHead(chl, chl.GetStartTime(), file.get(), detail)) {
        file.reset();
        return discard();
    }
    TakeDataFile(files, std::move(file));
    if (!chl.IsBakFileEnabled()) return true;

    auto bakFile = OpenBakFile(chl, "CChannel::Start");
    if (!bakFile) return discard();
    bakTouched = true;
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
    return true;
}

bool CChannelDataRecorder::ReopenDataFiles(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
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
    if (!chl.IsBakFileEnabled()) return true;

    const std::string bak = BakPath(chl);
    auto bakFile = OpenBakFile(chl, "CChannel::ReStart");
    if (!bakFile) return false;
    u64 length = 0;
    if (!bakFile->ReadLength(&length) || length == 0 || bakFile->ReadHead() <= 0) {
        // Records appended to a backup without its header would stand where
        // the header belongs: the backup starts again as a copy of the data
        // file.
        bakFile.reset();
        int error = 0;
        log.WriteLog(LOG_WARN, "CChannel::ReStart(UnitID=%u,ChlID=%u) backup %s has no sound header, copied again!",
                     UnitNo(chl), ChlNo(chl), bak.c_str());
        if (!CBackupCopier::CopyFile(path, std::numeric_limits<u64>::max(), bak, true, &error)) {
            log.WriteLog(LOG_ERROR, "CChannel::ReStart(UnitID=%u,ChlID=%u,ErrorCode=%d) CreateFile %s Error !",
                         UnitNo(chl), ChlNo(chl), error, bak.c_str());
            if (IsDiskFull(static_cast<u32>(error))) ShowDiskFull();
            return false;
        }
        bakFile = OpenVqa(chl, bak, OPEN_EXISTING, "CChannel::ReStart");
        if (!bakFile || bakFile->ReadHead() <= 0) return false;
    }
    files.pFileBak = std::move(bakFile);
    return true;
}

// ---------------------------------------------------------------- records

void CChannelDataRecorder::NoteLostRecord(const CChannel& chl, CChannelFiles& files, u32 error)
{
    if (!IsDiskFull(error)) return;
    bool first = false;
    if (!files.EnterDiskFull(&first)) return;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): disk full, records lost!",
                                  UnitNo(chl), ChlNo(chl));
    CEventLog::Instance().AddMessage(evDiskFull, static_cast<int>(chl.GetDevice()), static_cast<int>(UnitNo(chl)),
                                     static_cast<int>(ChlNo(chl)));
    if (first) ShowDiskFull();
}

void CChannelDataRecorder::WriteRecord(CChannel& chl, const void* record, bool saveStatus, const char* dataError,
                                       const char* bakError)
{
    const st_VqaData& data = *static_cast<const st_VqaData*>(record);
    CChannelFiles& files = FilesOf(chl);
    // In database mode the row goes to the database before the files: a
    // crash never leaves a record in the file without its row.
    if (chl.IsAccessDbMode()) m_db.InsertRecord(chl, data);
    if (files.pFileVqa && files.pFileVqa->WriteVqaData(data) <= 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): %s", UnitNo(chl),
                                      ChlNo(chl), dataError);
        NoteLostRecord(chl, files, files.pFileVqa->GetLastError());
        return;
    }
    if (files.pFileBak && files.pFileBak->WriteVqaData(data) <= 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::AppendToVqaFile(Unit=%u,ChlID=%u): %s", UnitNo(chl),
                                      ChlNo(chl), bakError);
        NoteLostRecord(chl, files, files.pFileBak->GetLastError());
        return;
    }
    if (files.pFileVqa) files.LeaveDiskFull();
    if (!saveStatus) return;
    if (CUnitCtrl* unit = chl.GetUnitCtrl()) SaveUnitStatus(*unit);
}

namespace {

st_VqaData DataRecord(CChannel& chl, u32 stepTime, bool withCapacity)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = chl.GetRecordIndex();
    r.nCycle = chl.GetCycleCount() + 1;
    if (const st_Step* step = WorkingStep(chl)) {
        r.byStep = static_cast<u8>(step->nStepNo);
        r.byStepType = step->Type();
    }
    r.nStepTime = stepTime;
    r.nVoltage = chl.GetIntVoltage();
    r.nCurrent = chl.GetIntCurrent();
    if (withCapacity) {
        chl.UpdateCapacity();
        r.nCapacity = chl.GetCapacityRaw();
        r.nEnergy = chl.GetEnergy();
    }
    r.nTime = static_cast<i64>(Clock::NowSeconds());
    return r;
}

bool IsUnrecordedStep(const CChannel& chl)
{
    const st_Step* step = WorkingStep(chl);
    return step && (step->Type() == kCycleStep || step->Type() == kEndStep);
}

} // namespace

void CChannelDataRecorder::AppendToVqaFile(CChannel& chl)
{
    if (IsUnrecordedStep(chl)) return;
    const st_VqaData r = DataRecord(chl, chl.GetStepTime(), true);
    WriteRecord(chl, &r, true, "WriteVqaData Error!", "WriteVqaData Bak Error!");
}

void CChannelDataRecorder::AppendToVqaFile(CChannel& chl, u32 stepTime)
{
    if (IsUnrecordedStep(chl)) return;
    const st_VqaData r = DataRecord(chl, stepTime, stepTime != 0);
    WriteRecord(chl, &r, true, "WriteVqaData Error!", "WriteVqaData bak Error!");
}

void CChannelDataRecorder::AppendToVqaFile(CChannel& chl, EventCode code)
{
    st_VqaData r{};
    r.byKind = Vqa::kLogRecord;
    // The index the next data record will carry.
    r.nRecordIndex = chl.GetRecordIndex();
    r.nStepTime = code;
    r.nVoltage = chl.GetIntVoltage();
    r.nCurrent = chl.GetIntCurrent();
    const i64 now = static_cast<i64>(Clock::NowSeconds());
    r.nCapacity = now;
    r.nEnergy = chl.GetEnergy();
    r.nTime = now;
    WriteRecord(chl, &r, false, "WriteVqaData Log Error!", "WriteVqaData bak Log Error!");
}

void CChannelDataRecorder::AppendData(CChannel& chl, u32 stepTime) { AppendToVqaFile(chl, stepTime); }

void CChannelDataRecorder::AppendEvent(CChannel& chl, u32 eventCode)
{
    AppendToVqaFile(chl, static_cast<EventCode>(eventCode));
}

void CChannelDataRecorder::SaveUnitStatus(CUnitCtrl& unit) { unit.SaveStatus(); }

// ---------------------------------------------------------------- timer

void CChannelDataRecorder::OnTimer(CChannel& chl, bool recording)
{
    HALVIK::CLockGuard guard(chl.Lock());
    CChannelFiles& files = FilesOf(chl);
    const std::time_t now = Clock::NowSeconds();
    // A failed flush stays as the file's last error.
    if (files.pFileVqa && now - files.tLastFlush > kFlushInterval) {
        files.tLastFlush = now;
        ++files.nFlushes;
        files.pFileVqa->Flush();
    }
    if (files.pFileBak && now - files.tLastBakFlush > kBakFlushInterval) {
        files.tLastBakFlush = now;
        ++files.nBakFlushes;
        files.pFileBak->Flush();
    }
    if (!recording) return;
    const st_Start* start = chl.GetStartRecord();
    if (!start || !start->bBakTimer) return;
    // An interval of 0 would copy the whole file at every tick.
    const u32 minutes = start->nBakInterval != 0 ? start->nBakInterval : kDefaultBakInterval;
    if (now - files.tLastBak >= static_cast<std::time_t>(minutes) * 60) {
        CopyVqaToBakDir(chl);
        files.tLastBak = now;
    }
}

void CChannelDataRecorder::OnStepAck(CChannel& chl)
{
    CChannelFiles& files = FilesOf(chl);
    files.tLastFlush = 0;
    files.tLastBakFlush = 0;
}

void CChannelDataRecorder::CopyVqaToBakDir(CChannel& chl)
{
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
    CChannelFiles& files = FilesOf(chl);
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
    if (!file || !file->Seek64(0, FILE_END)) return false;
    files.pFileBak = std::move(file);
    return true;
}

// ---------------------------------------------------------------- program change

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
    if (!WriteVqaHead(chl, chl.GetStartTime(), file.get(), DetailVersion(chl))) return discard();
    const u32 size = Vqa::LayoutOfVersion(source.GetVersion()).nRecordSize;
    if (Vqa::LayoutOfVersion(file->GetVersion()).nRecordSize != size) {
        log.WriteLog(LOG_ERROR, "%s(Unit=%u,ChlID=%u): records of version %u cannot be carried over!", who,
                     UnitNo(chl), ChlNo(chl), source.GetVersion());
        return discard();
    }

    const u64 count = source.GetRecordCount();
    u64 left = count * size;
    std::vector<u8> buffer(std::min<u64>(left, u64(4096) * size));
    bool ok = source.Seek64(static_cast<i64>(source.GetDataOffset()), FILE_BEGIN);
    while (ok && left > 0) {
        const u32 want = static_cast<u32>(std::min<u64>(left, buffer.size()));
        u32 got = 0;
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

bool CChannelDataRecorder::ModifyVqaSteps(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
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
    files.pFileVqa->Flush();

    // The old file stays open and written until the new one is complete.
    CFileVqa8 source;
    if (!source.Open(chl.GetVqaFileName().c_str(), OPEN_EXISTING) || source.ReadHead() <= 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaSteps() fileTempVqa.CreateFile Error!");
        return false;
    }
    const int k = static_cast<int>(chl.GetChl());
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
    files.pFileVqa = std::move(file);
    chl.SetVqaFileName(path);
    ModifyVqaStepsBak(chl);
    unit->SaveUnitDataFileName();
    SaveUnitStatus(*unit);
    log.WriteLog(LOG_HIT, "CChannel::ModifyVqaSteps(Unit=%u,ChlID=%u,Count=%llu): Copy File is OK!", UnitNo(chl),
                 ChlNo(chl), static_cast<unsigned long long>(count));
    return true;
}

void CChannelDataRecorder::ModifyVqaStepsBak(CChannel& chl)
{
    if (!chl.IsBakFileEnabled()) return;
    HALVIK::CLockGuard guard(chl.Lock());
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
    auto file = BuildRewrittenFile(chl, source, temp, CREATE_ALWAYS, &count, "CChannel::ModifyVqaStepsBak");
    if (!file) return;
    if (::rename(temp.c_str(), bak.c_str()) != 0) {
        log.WriteLog(LOG_ERROR, "CChannel::ModifyVqaStepsBak CopyFile(%u,%u)!", UnitNo(chl), ChlNo(chl));
        file.reset();
        ::unlink(temp.c_str());
        return;
    }
    SyncFolder(ParentFolder(bak));
    files.pFileBak = std::move(file);
}

// ---------------------------------------------------------------- step file

bool CChannelDataRecorder::WriteStepFile(CChannel& chl, bool toTemp)
{
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    if (toTemp) {
        file.BakStepFileToSysTemp();
        return true;
    }
    MakeParentFolder(path);
    return file.WriteStepFile(chl.GetSteps(), chl.GetProtect(), chl.GetRecord(), chl.GetStartRecord());
}

void CChannelDataRecorder::RemoveStepFile(CChannel& chl)
{
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    ::unlink(path.c_str());
    ::unlink(file.GetTempCopyPath().c_str());
}

bool CChannelDataRecorder::ReadStepFile(CChannel& chl, CStepList& steps, st_Protect& protect, st_Record& record,
                                        st_Start& start)
{
    steps.Clear();
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    if (!file.GetRetryTempFile()) return false;
    steps.Clear();
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::ReadStepFile(%u,%u): Channel StepFile Error\r\n", UnitNo(chl),
                                  ChlNo(chl));
    return false;
}
