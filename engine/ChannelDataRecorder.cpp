/*
 * Gives each channel its paths, opens its data and backup files, and puts a newly opened data file
 * into the channel's own set of files. Every lookup goes through that per-channel set, so the
 * recorder itself keeps no file state and the channel's lock guards what is returned. An open
 * builds the file object, tries the path and hands back either an open file or null, with failures
 * logged under the caller's name. The small helpers at the top serve the recorder's other parts as
 * well.
 */
#include "ChannelDataRecorder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "BackupNames.h"
#include "Channel.h"
#include "ChannelDataRecorderShared.h"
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

// The recorder's parts, by concern: the files of a channel and their paths
// (here), the header and step table of a new or reopened data file
// (ChannelDataRecorderHead.cpp), appends and timed flushes
// (ChannelDataRecorderAppend.cpp), copies (ChannelDataRecorderCopies.cpp),
// the move to a new data file on a program change
// (ChannelDataRecorderProgramChange.cpp) and the step file
// (ChannelDataRecorderStepFile.cpp).

namespace ChlRecorder {

// Units and channels count from 0 inside the program and from 1 in logs and backup names, so unit
// 0 is shown as 1.
u32 UnitNo(const CChannel& chl) { return chl.GetUnit() + 1; }
u32 ChlNo(const CChannel& chl) { return chl.GetChl() + 1; }

// "/a/b/c.vqa" gives "/a/b"; a bare "c.vqa" has no slash and gives an empty string, which the
// callers below must allow for.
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

// A created, renamed or removed name is durable only once its folder is synced, which syncing the
// file alone does not ensure. This is best effort: a folder that can't be opened is passed over
// silently.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A used-up quota and a file at its size limit count as a full disk too, since in each case the
// file can't grow.
bool IsDiskFull(u32 error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

void ShowDiskFull()
{
    COperatorAlert::Instance().Show("Disk is Full Error, please delete some files!", "Error");
}

std::string DetailVersion(const CChannel& chl)
{
    CUnitCtrl* unit = chl.GetUnitCtrl();
    return unit ? unit->GetDetailVersionText() : std::string();
}

} // namespace ChlRecorder

using namespace ChlRecorder;

CChannelDataRecorder::CChannelDataRecorder() = default;

CChannelDataRecorder::~CChannelDataRecorder() = default;

CChannelFiles& CChannelDataRecorder::FilesOf(const CChannel& chl) { return chl.Files(); }

CFileVqa8* CChannelDataRecorder::GetDataFile(const CChannel& chl) { return FilesOf(chl).pFileVqa.get(); }

CFileVqa8* CChannelDataRecorder::GetBakFile(const CChannel& chl) { return FilesOf(chl).pFileBak.get(); }

// Counts flushes that came due, including those only requested from the status writer and those
// that failed.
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

// ---------------------------------------------------------------- opening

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
    // The error is read from the file object, so this must happen before the return destroys it.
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
    // Ownership moves to the channel; a data file it held before is destroyed here, and pointers
    // from GetDataFile to it become invalid.
    files.pFileVqa = std::move(file);
    // Flushed at the first tick; the first timed copy one interval on.
    files.tLastFlush = files.tLastBakFlush = 0;
    files.tLastBak = Clock::NowSeconds();
}
