#include "UnitSeg.h"

#include "records/Clock.h"
#include "records/LogFile.h"

void CUnitSeg::OnWalkBegins()
{
    std::atomic_ref<u64>(m_tNow).store(u64(Clock::NowSeconds()), std::memory_order_relaxed);
}

CUnitSeg::~CUnitSeg()
{
    while (!m_Units.empty()) m_Units.pop_back();
}

bool CUnitSeg::Clear()
{
    HALVIK::CLockGuard guard(m_UnitListLock);
    // The walk goes on with these units once the event it let through ends.
    if (IsListWalked()) {
        CLogFile::Instance().WriteLog(LOG_WARN, "CUnitSeg::Clear: the unit list is being walked, the units are kept!");
        return false;
    }
    while (!m_Units.empty()) m_Units.pop_back();
    m_nSaveCountdown = kSaveTicks;
    m_nSampleCountdown = 1;
    m_nCurUnit = 0;
    m_bSampling = 0;
    m_bControl = 0;
    return true;
}
