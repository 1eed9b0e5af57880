/*
 * Gets a test's data file ready to be written again after a restart, and answers what its end
 * looks like. Prepare checks the file and, depending on what it finds, mends it from the backup,
 * rebuilds it from the backup, goes on with it as it is, or refuses. Lengthen is a separate,
 * cheaper step that takes only records beyond the file's end. ReadTail and HoldsNoRecord open the
 * file by path themselves and change nothing in it.
 */
#include "VqaResumeCheck.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

#include "Crc32Dll.h"
#include "FileVqa8.h"
#include "LogFile.h"
#include "VqaBackupMirror.h"
#include "VqaCheck.h"

namespace {

// The file holds a sound header and all of its blocks and step table.
bool HasSoundHead(CFileVqa& file)
{
    // A header can be intact while the file is cut off inside the blocks or step table behind it,
    // so the length is compared with the data offset as well. That offset is asked for only after
    // ReadHead has succeeded.
    u64 length = 0;
    return file.ReadLength(&length) && file.ReadHead() > 0 && length >= file.GetDataOffset();
}

} // namespace

bool CVqaResumeCheck::HoldsTestOf(CFileVqa& file, const SOwner& owner)
{
    // An empty start time identifies no test, and one of 40 characters or more cannot be held in
    // the field with its terminator.
    if (owner.startTime.empty() || owner.startTime.size() >= sizeof(st_TestInfo::szStartTime)) return false;
    if (file.ReadHead() <= 0) return false;
    st_TestInfo test{};
    u32 got = 0;
    if (!file.Seek64(Vqa::kTestInfoOffset, FILE_BEGIN) || !file.Read(&test, sizeof(test), &got) ||
        got != sizeof(test))
        return false;
    // The field need not end in a zero byte, so the length is bounded by the field's size.
    const std::string_view stored(test.szStartTime, strnlen(test.szStartTime, sizeof(test.szStartTime)));
    return test.byComNo == owner.byComNo && test.byUnit == owner.byUnit && test.byChannel == owner.byChannel &&
           stored == owner.startTime;
}

bool CVqaResumeCheck::Prepare(const std::string& dataPath, const std::string& backupPath, const std::string& who,
                              const SOwner* owner, u32* error)
{
    CLogFile& log = CLogFile::Instance();
    std::error_code ec;
    // Noted before the open below can create the file, so that a failed resume removes only a file
    // made here.
    const bool existed = std::filesystem::exists(dataPath, ec);

    CFileVqa8 data;
    bool soundHead = false;
    if (existed && data.Open(dataPath.c_str(), OPEN_EXISTING)) {
        soundHead = HasSoundHead(data);
        // Cuts a torn last record, so appended records stay on the file's grid.
        if (soundHead && data.CheckVqa()) {
            // A failed mend stops the resume even though the file itself passed its check: the
            // backup may hold records the file lacks.
            if (Mend(data, backupPath, who)) return true;
            if (error) *error = data.GetLastError();
            return false;
        }
    } else if (!data.Open(dataPath.c_str(), OPEN_ALWAYS)) {
        log.WriteLog(LOG_ERROR, "%s CreateFile %s Error=%u!", who.c_str(), dataPath.c_str(), data.GetLastError());
        if (error) *error = data.GetLastError();
        return false;
    }

    CFileVqa8 backup;
    const bool haveBackup = !backupPath.empty() && std::filesystem::exists(backupPath, ec) &&
                            backup.Open(backupPath.c_str(), OPEN_EXISTING);
    // A backup that names this channel and the test's start time is the
    // test's own, however little is left of the data file.
    const bool ownBackup = haveBackup && !soundHead && owner && HoldsTestOf(backup, *owner);
    if (haveBackup && VqaCheck::Rebuild(data, backup, nullptr, "FixError", false, ownBackup)) {
        log.WriteLog(LOG_HIT, "%s %s rebuilt from the backup %s!", who.c_str(), dataPath.c_str(), backupPath.c_str());
        return true;
    }
    if (soundHead) {
        // Its header is sound and only a record failed its check: the test
        // goes on in it.
        return true;
    }
    // The error is read before Close. A damaged file that was there before stays on disk; only the
    // empty one created above is removed.
    if (error) *error = data.GetLastError();
    data.Close();
    if (!existed) std::remove(dataPath.c_str());
    log.WriteLog(LOG_ERROR, "%s %s has no header and no sound backup, the test is not resumed!", who.c_str(),
                 dataPath.c_str());
    return false;
}

bool CVqaResumeCheck::Lengthen(CFileVqa& data, const std::string& backupPath, const std::string& who)
{
    // lstat does not follow a symbolic link, so a link in the backup's place is turned away like
    // anything else that is not a plain file. A backup no longer than the data file is turned down
    // without reading its records.
    struct stat info {};
    if (backupPath.empty() || ::lstat(backupPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<u64>(info.st_size) <= data.GetLength())
        return false;
    CFileVqa8 backup;
    // False covers both a backup with nothing to add and a failed attempt; Extend leaves the file
    // untouched in either case.
    if (!backup.Open(backupPath.c_str(), OPEN_EXISTING) || !VqaCheck::Extend(data, backup, "CopyData")) return false;
    CLogFile::Instance().WriteLog(LOG_WARN, "%s data file lengthened by the records of its backup %s!", who.c_str(),
                                  backupPath.c_str());
    return true;
}

bool CVqaResumeCheck::Mend(CFileVqa& data, const std::string& backupPath, const std::string& who)
{
    CLogFile& log = CLogFile::Instance();
    struct stat info {};
    // No backup, or one that cannot be opened, is no obstacle to resuming: there is nothing to
    // take records from. Only a failed mend returns false.
    if (backupPath.empty() || ::lstat(backupPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    CFileVqa8 backup;
    if (!backup.Open(backupPath.c_str(), OPEN_EXISTING)) return true;
    // Only a backup that is not the file's mirror gets rebuilt, and only then
    // are both read through: a restart does not read every test twice.
    if (CVqaBackupMirror::Compare(data, backup) != CVqaBackupMirror::EState::Other) return true;
    switch (VqaCheck::Mend(data, backup, "CopyData")) {
    case VqaCheck::EMend::NotNeeded:
        return true;
    case VqaCheck::EMend::Mended:
        log.WriteLog(LOG_WARN, "%s data file took back the sound records of its backup %s it lacked!", who.c_str(),
                     backupPath.c_str());
        return true;
    case VqaCheck::EMend::Failed:
        break;
    }
    log.WriteLog(LOG_ERROR, "%s the backup %s may hold records the data file lacks, they could not be taken back!",
                 who.c_str(), backupPath.c_str());
    return false;
}

std::optional<CVqaResumeCheck::STail> CVqaResumeCheck::ReadTail(const std::string& dataPath)
{
    // A log record shares its index with the data record after it; the last
    // data record lies within the last few records.
    constexpr u64 kLookBack = 16;
    CFileVqa8 file;
    if (!file.Open(dataPath.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return std::nullopt;
    const u64 count = file.GetRecordCount();
    if (count == 0) return std::nullopt;
    // With 20 records, first is 4 and records 4 to 19 are read; in a version 5 file they start 4 *
    // 59 = 236 bytes after the data offset. With 16 or fewer, reading starts at the first record.
    const u64 first = count > kLookBack ? count - kLookBack : 0;
    const u64 size = Vqa::LayoutOfVersion(file.GetVersion()).nRecordSize;
    if (!file.Seek64(static_cast<i64>(file.GetDataOffset() + first * size), FILE_BEGIN)) return std::nullopt;
    st_VqaData records[kLookBack];
    const i32 got = file.ReadRecords(records, static_cast<u32>(count - first));
    if (got <= 0) return std::nullopt;
    const u64 n = static_cast<u64>(got) / size;
    if (n == 0) return std::nullopt;
    STail tail;
    const st_VqaData& last = records[n - 1];
    // After a data record with index 41 the next index is 42. After a log record with index 42 it
    // stays 42, because the data record that follows shares it.
    tail.nNextIndex = last.nRecordIndex + (last.byKind == Vqa::kDataRecord ? 1 : 0);
    tail.last = last;
    // Counts down from n - 1 to 0; the test comes before the decrement, so the unsigned counter
    // ends the loop correctly. If none of these records is a data record, lastData keeps its
    // initial state.
    for (u64 i = n; i-- > 0;)
        if (records[i].byKind == Vqa::kDataRecord) {
            tail.lastData = records[i];
            break;
        }
    for (u64 i = n; i-- > 0;)
        if (CheckRecordCrc(&records[i], sizeof(st_VqaData), offsetof(st_VqaData, nCrc))) {
            tail.lastSound = records[i];
            break;
        }
    return tail;
}

// True only when the absence of records is established: the file is missing, is shorter than a
// header, or has a readable header and a record count of 0. A file that cannot be examined, opened
// or understood gives false, so a caller does not take it for empty.
bool CVqaResumeCheck::HoldsNoRecord(const std::string& dataPath)
{
    struct stat info {};
    if (::lstat(dataPath.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISREG(info.st_mode)) return false;
    // Records follow a whole header only.
    if (static_cast<u64>(info.st_size) < Vqa::kHeadSize) return true;
    CFileVqa8 file;
    if (!file.Open(dataPath.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return false;
    return file.GetRecordCount() == 0;
}
