#include "ChannelFiles.h"

#include <atomic>

#include "records/ADBMgr.h"
#include "records/Clock.h"
#include "records/FileVqa8.h"
#include "records/OpenFileBudget.h"

namespace {

// Channels of the station that are losing records for want of space.
std::atomic<int> s_nDiskFullChannels{0};

void CloseFile(std::unique_ptr<CFileVqa8>& file, bool flush = true)
{
    if (!file) return;
    if (flush) file->Flush();
    file.reset();
}

} // namespace

CChannelFiles::CChannelFiles() : tLastBak(Clock::NowSeconds()) {}

CChannelFiles::~CChannelFiles()
{
    CloseAll();
    LeaveDiskFull();
    if (!strDbHeld.empty()) CADBMgr::Instance().CloseDB(strDbHeld);
}

void CChannelFiles::CloseAll(bool flush)
{
    CloseFile(pFileVqa, flush);
    CloseFile(pFileBak, flush);
    // The files of a new test or a restart are told of afresh.
    LeaveDiskFull();
}

void CChannelFiles::CloseBackup() { CloseFile(pFileBak); }

void CChannelFiles::ParkIfOverBudget()
{
    if (!COpenFileBudget::IsOver()) return;
    if (pFileVqa) pFileVqa->Park();
    if (pFileBak) pFileBak->Park();
}

bool CChannelFiles::EnterDiskFull(bool* first)
{
    *first = false;
    if (m_bDiskFull) return false;
    m_bDiskFull = true;
    *first = s_nDiskFullChannels.fetch_add(1) == 0;
    return true;
}

void CChannelFiles::LeaveDiskFull()
{
    if (!m_bDiskFull) return;
    m_bDiskFull = false;
    s_nDiskFullChannels.fetch_sub(1);
}
