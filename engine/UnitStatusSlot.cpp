#include "UnitStatusSlot.h"

#include <algorithm>
#include <utility>

CUnitStatusSlot::CUnitStatusSlot(u32 unitId, std::string unitFolder, std::string subfolder)
    : m_nUnitId(unitId), m_strUnitFolder(std::move(unitFolder)), m_strSubfolder(std::move(subfolder))
{
}

bool CUnitStatusSlot::SaveNow(st_ChlStatus* records, bool flush)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    return m_file.Save(m_nUnitId, m_strUnitFolder, m_strSubfolder, records, kRecords, flush);
}

void CUnitStatusSlot::Post(const st_ChlStatus* records, bool urgent)
{
    std::copy(records, records + kRecords, m_Pending);
    m_bPending = true;
    m_bUrgent = m_bUrgent || urgent;
}

CUnitStatusSlot::TimePoint CUnitStatusSlot::DueAt(std::chrono::steady_clock::duration interval) const
{
    return m_bUrgent ? TimePoint{} : m_tLastTaken + interval;
}

bool CUnitStatusSlot::Take(st_ChlStatus* out, TimePoint now)
{
    if (!m_bPending) return false;
    std::copy(m_Pending, m_Pending + kRecords, out);
    m_bPending = false;
    m_bUrgent = false;
    m_tLastTaken = now;
    return true;
}
