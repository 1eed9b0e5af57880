#include "UnitStatusFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Clock.h"
#include "Crc32Dll.h"
#include "FileData.h"
#include "LogFile.h"
#include "OperatorAlert.h"

namespace {

constexpr const char* kBadFileText = "Status File is Bad!";
constexpr const char* kBadFileCaption = "RQ5.2";
constexpr const char* kDiskFullText = "Disk is Full Error, please delete some files!";
constexpr const char* kDiskFullCaption = "Error";

enum class ReadResult { Missing, OpenFailed, ReadFailed, Read };

// Reads up to `size` bytes; a missing file is no failure of its own.
ReadResult ReadStatusBytes(const std::string& path, void* buffer, std::size_t size, std::size_t& done, int& error)
{
    done = 0;
    const int fd = OpenNoFollow(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? ReadResult::Missing : ReadResult::OpenFailed;
    }
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return ReadResult::ReadFailed;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ReadResult::Read;
}

// A new file's name is on disk only once its folder is flushed too.
void SyncFolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

template <class Record>
bool CheckRecords(Record* records, int n)
{
    for (int i = 0; i < n; ++i) {
        const bool sound = CheckRecordCrc(&records[i], sizeof(Record), offsetof(Record, nCrc32));
        records[i].nCrc32 = 0;
        if (!sound) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitStatusFile::CheckCRC32() UnitID=%d Load status CRC32 ERROR! ",
                                          static_cast<int>(records[0].nUnit));
            return false;
        }
    }
    return true;
}

// Whether a copy read holds `count` sound records of the current layout;
// nothing is logged.
bool HoldsSoundRecords(const u8* raw, std::size_t bytes, int count)
{
    if (count < 1 || bytes < count * sizeof(st_ChlStatus)) return false;
    for (int i = 0; i < count; ++i) {
        st_ChlStatus record;
        std::memcpy(static_cast<void*>(&record), raw + i * sizeof(st_ChlStatus), sizeof(record));
        if (record.nSize != sizeof(st_ChlStatus) || record.nVersion != st_ChlStatus::kVersion ||
            !CheckRecordCrc(&record, sizeof(record), offsetof(st_ChlStatus, nCrc32)))
            return false;
    }
    return true;
}

char CopyLetter(int index) { return index == 0 ? 'A' : 'B'; }

void LogCopyFailed(u32 unitId, bool bothPresent, int index)
{
    if (bothPresent)
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitStatusFile::Load() UnitID=%d Load Use %c CRC32 Error! ",
                                      static_cast<int>(unitId), CopyLetter(index));
    else
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitStatusFile::Load() UnitID=%d Use %c CRC32 Error! ",
                                      static_cast<int>(unitId), CopyLetter(index));
}

} // namespace

struct CUnitStatusFile::Copy {
    bool bPresent = false; // the file exists
    bool bRead = false;    // and could be read
    Layout layout = Layout::Unknown;
    u64 nStamp = 0; // an unsigned count of seconds: a set top bit is no negative stamp
    std::size_t nBytes = 0;
    alignas(8) u8 raw[kFileSize] = {};
    st_ChlStatus current[kRecords];
    st_ChlStatusOld old[kRecords];
};

bool CUnitStatusFile::IsSoundCurrent(const Copy& copy, int count)
{
    return copy.bRead && copy.layout == Layout::Current && HoldsSoundRecords(copy.raw, copy.nBytes, count);
}

struct CUnitStatusFile::Choice {
    int index = -1;
    Layout layout = Layout::Unknown;
    bool bTried = false; // some copy of the layout was checked
};

std::string CUnitStatusFile::FileName(const std::string& unitFolder, const std::string& subfolder, u32 unitId,
                                      bool copyA)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%03u%c.sta", unitId + 1, copyA ? 'A' : 'B');
    const std::string joined = unitFolder + "/" + subfolder + "/status/" + name;
    // The parts bring their own separators: doubled ones count as one.
    std::string path;
    for (const char c : joined) {
        if (c == '/' && !path.empty() && path.back() == '/') continue;
        path += c;
    }
    return path;
}

bool CUnitStatusFile::AnyCopyPresent(const std::string& unitFolder, const std::string& subfolder, u32 unitId)
{
    struct stat info {};
    return ::lstat(FileName(unitFolder, subfolder, unitId, true).c_str(), &info) == 0 ||
           ::lstat(FileName(unitFolder, subfolder, unitId, false).c_str(), &info) == 0;
}

bool CUnitStatusFile::CheckCRC32(st_ChlStatus* records, int n) { return CheckRecords(records, n); }

bool CUnitStatusFile::CheckCRC32(st_ChlStatusOld* records, int n) { return CheckRecords(records, n); }

bool CUnitStatusFile::Save(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                           st_ChlStatus* records, int count, bool flush)
{
    HALVIK::CLockGuard guard(m_lock);
    if (!records || count < 1 || count > kRecords) return false;
    if (m_bUnfollowable[0] || m_bUnfollowable[1])
        return SaveOverUnfollowable(unitId, unitFolder, subfolder, records, count);
    return SaveCopy(unitId, unitFolder, subfolder, records, count, flush);
}

bool CUnitStatusFile::SaveOverUnfollowable(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                                           st_ChlStatus* records, int count)
{
    // A copy whose stamp no save can follow outranks every save at a load
    // until it is overwritten: such copies go first, the lower stamped first
    // (a cut after it leaves the state loaded, never an older one), then the
    // other copy, each on disk before the next is written. The new stamps
    // come from the clock, above any followable stamp of a sound copy.
    auto before = [this](int a, int b) {
        if (m_bUnfollowable[a] != m_bUnfollowable[b]) return m_bUnfollowable[a];
        return m_nUnfollowableStamp[a] < m_nUnfollowableStamp[b];
    };
    int order[2] = {0, 1};
    if (before(1, 0)) std::swap(order[0], order[1]);
    for (const int i : order) {
        m_bNextCopyA = i == 0 ? 1 : 0;
        if (SaveCopy(unitId, unitFolder, subfolder, records, count, true))
            m_bUnfollowable[i] = false;
        else if (m_bUnfollowable[i])
            return false; // a load would still take the old state
    }
    // Both copies hold the save now, or a failed one keeps an older stamp.
    return true;
}

bool CUnitStatusFile::SaveCopy(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                               st_ChlStatus* records, int count, bool flush)
{
    u64 stamp = static_cast<u64>(Clock::NowSeconds()) + m_nSaveCount;
    ++m_nSaveCount;
    if (stamp <= m_nLastStamp) stamp = m_nLastStamp + 1;
    m_nLastStamp = stamp;
    for (int i = 0; i < count; ++i) {
        st_ChlStatus& record = records[i];
        record.nSize = sizeof(st_ChlStatus);
        record.nVersion = st_ChlStatus::kVersion;
        record.nStamp = stamp;
        StampRecordCrc(&record, sizeof(record), offsetof(st_ChlStatus, nCrc32));
    }

    const bool copyA = m_bNextCopyA != 0;
    // The next save goes to the other copy even when this one fails: a copy
    // that cannot be written must not keep the other one from advancing.
    m_bNextCopyA = copyA ? 0 : 1;
    const std::string path = FileName(unitFolder, subfolder, unitId, copyA);
    int error = 0;
    if (const int stage = WriteCopy(path, records, count * sizeof(st_ChlStatus), flush, error)) {
        ReportSaveFailure(unitId, copyA, stage, error);
        return false;
    }

    int& reported = m_nReportedFailure[copyA ? 0 : 1];
    if (reported != 0) {
        reported = 0;
        CLogFile::Instance().WriteLog(LOG_HIT, "CUnitStatusFile::Save() UnitID=%d status file %c written again. ",
                                      static_cast<int>(unitId), copyA ? 'A' : 'B');
    }
    return true;
}

int CUnitStatusFile::WriteCopy(const std::string& path, const void* bytes, std::size_t size, bool flush, int& error)
{
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    CFileData file;
    int stage = 0;
    if (!file.Open(path.c_str(), OPEN_ALWAYS))
        stage = kStageOpen;
    else if (!file.Write(bytes, static_cast<u32>(size)))
        stage = kStageWrite;
    else if (flush && !file.Flush())
        stage = kStageFlush;
    if (stage != 0) {
        error = static_cast<int>(file.GetLastError());
        // A copy this save made and could not fill (a full disk) would be
        // taken for a damaged one by every later load: it goes again.
        if (stage != kStageOpen && !existed) {
            file.Close();
            ::unlink(path.c_str());
        }
        return stage;
    }
    file.Close();
    if (flush && !existed) SyncFolderOf(path);
    return 0;
}

void CUnitStatusFile::ReportSaveFailure(u32 unitId, bool copyA, int stage, int error)
{
    int& reported = m_nReportedFailure[copyA ? 0 : 1];
    const int failure = (stage << 16) | (error & 0xFFFF);
    if (reported == failure) return; // logged and shown at its first save
    reported = failure;

    const int id = static_cast<int>(unitId);
    CLogFile& log = CLogFile::Instance();
    if (stage == kStageOpen) {
        if (copyA)
            log.WriteLog(LOG_ERROR, "CUnitStatusFile::Save() UnitID=%d Load status file.CreateFile Fail(Errorcode:%d)! ",
                         id, error);
        else
            log.WriteLog(LOG_ERROR,
                         "CUnitStatusFile::Save() B UnitID=%d Load status file.CreateFile Fail(Errorcode:%d)! ", id,
                         error);
    } else if (copyA) {
        log.WriteLog(LOG_ERROR, "CUnitStatusFile::Save() UnitID=%d Load status file.WriteFile Fail(Errorcode:%d)! ", id,
                     error);
    } else {
        log.WriteLog(LOG_ERROR, "CUnitStatusFile::Save() B UnitID=%d Load status file.WriteFile Fail(Errorcode:%d)! ",
                     id, error);
    }
    // A save that fails for any other reason is the debug log's: the
    // operator learns of a start it refuses from the start, channel by
    // channel.
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        COperatorAlert::Instance().Show(kDiskFullText, kDiskFullCaption);
}

bool CUnitStatusFile::CheckCopy(Copy& copy, int count)
{
    if (copy.layout == Layout::Current) {
        if (copy.nBytes < count * sizeof(st_ChlStatus)) return false;
        std::memcpy(copy.current, copy.raw, count * sizeof(st_ChlStatus));
        return CheckCRC32(copy.current, count);
    }
    if (copy.layout == Layout::Old) {
        if (copy.nBytes < count * sizeof(st_ChlStatusOld)) return false;
        std::memcpy(copy.old, copy.raw, count * sizeof(st_ChlStatusOld));
        return CheckCRC32(copy.old, count);
    }
    return false;
}

bool CUnitStatusFile::LoadCopies(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                                 Copy copies[2])
{
    const int id = static_cast<int>(unitId);
    CLogFile& log = CLogFile::Instance();
    for (int i = 0; i < 2; ++i) {
        Copy& copy = copies[i];
        int error = 0;
        const ReadResult result =
            ReadStatusBytes(FileName(unitFolder, subfolder, unitId, i == 0), copy.raw, kFileSize, copy.nBytes, error);
        if (result == ReadResult::Missing) continue;
        copy.bPresent = true;
        if (result == ReadResult::OpenFailed) {
            log.WriteLog(LOG_ERROR, "CUnitStatusFile::Load() %c UnitID=%d Load status file.CreateFile(ErrCode=%d) Fail! ",
                         CopyLetter(i), id, error);
            continue;
        }
        if (result == ReadResult::ReadFailed) {
            log.WriteLog(LOG_ERROR, "CUnitStatusFile::Load() UnitID=%d Load status file.ReadFile Fail! ", id);
            continue;
        }
        copy.bRead = true;
        st_ChlStatusOld head; // the fields both layouts share
        std::memcpy(&head, copy.raw, std::min(sizeof(head), copy.nBytes));
        if (copy.nBytes >= sizeof(head) && head.nSize == sizeof(st_ChlStatus) && head.nVersion == st_ChlStatus::kVersion)
            copy.layout = Layout::Current;
        else if (copy.nBytes >= sizeof(head) && head.nSize == sizeof(st_ChlStatusOld) &&
                 head.nVersion == st_ChlStatusOld::kVersion)
            copy.layout = Layout::Old;
        copy.nStamp = head.nStamp;
    }
    if (!copies[0].bPresent && !copies[1].bPresent) {
        log.WriteLog(LOG_HIT, "CUnitStatusFile::Load() UnitID=%d No status File Error! ", id);
        return false;
    }
    if (!copies[0].bRead && !copies[1].bRead) {
        COperatorAlert::Instance().Show(kBadFileText, kBadFileCaption);
        return false;
    }
    return true;
}

CUnitStatusFile::Choice CUnitStatusFile::Choose(u32 unitId, Copy copies[2], Layout layout, int count)
{
    int order[2] = {0, 1};
    if (copies[1].nStamp > copies[0].nStamp) std::swap(order[0], order[1]); // equal stamps: A first
    const bool bothPresent = copies[0].bPresent && copies[1].bPresent;
    Choice choice;
    for (const int i : order) {
        Copy& copy = copies[i];
        if (!copy.bRead || copy.layout != layout) continue;
        choice.bTried = true;
        if (CheckCopy(copy, count)) return Choice{i, layout, true};
        LogCopyFailed(unitId, bothPresent, i);
    }
    return choice;
}

bool CUnitStatusFile::ReportShortCopies(u32 unitId, const Copy copies[2])
{
    const bool bothPresent = copies[0].bPresent && copies[1].bPresent;
    bool reported = false;
    for (int i = 0; i < 2; ++i) {
        const Copy& copy = copies[i];
        // A whole copy of an unknown layout may be a later version's: only a
        // copy too short to hold one record is plainly damaged.
        if (!copy.bRead || copy.layout != Layout::Unknown || copy.nBytes >= sizeof(st_ChlStatusOld)) continue;
        reported = true;
        LogCopyFailed(unitId, bothPresent, i);
    }
    return reported;
}

void CUnitStatusFile::ReportNoSoundCopy(u32 unitId, const Copy copies[2], bool tried, bool shortFailed)
{
    const int id = static_cast<int>(unitId);
    if ((tried || shortFailed) && copies[0].bPresent && copies[1].bPresent)
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CUnitStatusFile::Load() UnitID=%d Load status A/B status File CRC32 Fail! ", id);
    if (!tried)
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CUnitStatusFile::Load() UnitID=%d Load status File Version Unknown Error!", id);
}

void CUnitStatusFile::TakeChoice(const Choice& choice, const Copy copies[2], int count)
{
    // An older run's copy, however its stamp came about, must never outrank
    // what this run saves from now on: new stamps start above the stamp of the
    // copy taken. A copy that failed its check does not count: its stamp may
    // be the damaged part, and a stamp raised from it could run past the
    // largest one and start again from zero.
    const u64 stamp = copies[choice.index].nStamp;
    // A stamp that the saves of a long run could not follow without wrapping
    // to 0 (and losing to it) is not followed: the next save starts both
    // copies' order again from the clock.
    const bool restart = stamp > kLastFollowableStamp;
    for (int i = 0; i < 2; ++i) {
        const Copy& copy = copies[i];
        // Of the copy not taken only a sound one of the current layout could
        // outrank a save at a load.
        const bool counts = i == choice.index || (restart && IsSoundCurrent(copy, count));
        m_bUnfollowable[i] = counts && copy.nStamp > kLastFollowableStamp;
        m_nUnfollowableStamp[i] = copy.nStamp;
        if (counts && !m_bUnfollowable[i]) m_nLastStamp = std::max(m_nLastStamp, copy.nStamp);
    }
    if (restart)
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitStatusFile::Load() UnitID=%d stamp %llu cannot be followed! ",
                                      static_cast<int>(m_nUnitIndex), static_cast<unsigned long long>(stamp));
    // The copy just taken is the newest sound state: the next save leaves it
    // alone and overwrites the other one.
    m_bNextCopyA = choice.index == 1 ? 1 : 0;
}

CUnitStatusFile::Choice CUnitStatusFile::LoadChoice(u32 unitId, const std::string& unitFolder,
                                                    const std::string& subfolder, int count, bool current,
                                                    Copy copies[2])
{
    m_nUnitIndex = unitId;
    if (count < 1 || count > kRecords) return Choice{};
    if (!LoadCopies(unitId, unitFolder, subfolder, copies)) return Choice{};

    // A copy cut short before the end of its first record, or whose first
    // record is no record at all, fails its check like any other damaged copy.
    const bool shortFailed = ReportShortCopies(unitId, copies);
    // A sound copy of the current layout first; one of the older layout only
    // when no current copy is sound.
    const Choice first = current ? Choose(unitId, copies, Layout::Current, count) : Choice{};
    const Choice choice = first.index >= 0 ? first : Choose(unitId, copies, Layout::Old, count);
    if (choice.index < 0)
        ReportNoSoundCopy(unitId, copies, first.bTried || choice.bTried, shortFailed);
    else
        TakeChoice(choice, copies, count);
    return choice;
}

bool CUnitStatusFile::Load(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                           st_ChlStatus* out, int count)
{
    HALVIK::CLockGuard guard(m_lock);
    auto copies = std::make_unique<Copy[]>(2);
    const Choice choice = LoadChoice(unitId, unitFolder, subfolder, out ? count : 0, true, copies.get());
    if (choice.index < 0) return false;
    const Copy& taken = copies[choice.index];
    if (choice.layout == Layout::Current) {
        std::memcpy(out, taken.current, count * sizeof(st_ChlStatus));
    } else {
        for (int k = 0; k < count; ++k)
            std::memcpy(static_cast<void*>(&out[k]), &taken.old[k], sizeof(st_ChlStatusOld));
    }
    return true;
}

bool CUnitStatusFile::LoadOld(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                              st_ChlStatusOld* out, int count)
{
    HALVIK::CLockGuard guard(m_lock);
    auto copies = std::make_unique<Copy[]>(2);
    const Choice choice = LoadChoice(unitId, unitFolder, subfolder, out ? count : 0, false, copies.get());
    if (choice.index < 0) return false;
    std::memcpy(out, copies[choice.index].old, count * sizeof(st_ChlStatusOld));
    return true;
}
