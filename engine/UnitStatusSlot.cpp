/*
 * Holds the newest unsaved channel records of a unit until a writer takes them, and counts posts
 * so that a poster can tell when its own records were written.
 */
#include "UnitStatusSlot.h"

#include <algorithm>
#include <utility>

CUnitStatusSlot::CUnitStatusSlot(u32 unitId, std::string unitFolder, std::string subfolder)
    : m_nUnitId(unitId), m_strUnitFolder(std::move(unitFolder)), m_strSubfolder(std::move(subfolder))
{
}

std::string CUnitStatusSlot::StatusFolder() const
{
    const std::string path = CUnitStatusFile::FileName(m_strUnitFolder, m_strSubfolder, m_nUnitId, true);
    return path.substr(0, path.rfind('/'));
}

bool CUnitStatusSlot::SaveNow(st_ChlStatus* records, bool flush)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    return m_file.Save(m_nUnitId, m_strUnitFolder, m_strSubfolder, records, kRecords, flush);
}

u64 CUnitStatusSlot::Post(const st_ChlStatus* records, bool urgent)
{
    std::copy(records, records + kRecords, m_Pending);
    m_bPending = true;
    // A plain post must not cancel an urgency still waiting.
    m_bUrgent = m_bUrgent || urgent;
    return ++m_nPosts;
}

void CUnitStatusSlot::Saved(u64 posts, bool ok)
{
    // A save that ends late must not lower the count or replace a newer result.
    if (posts <= m_nSaved) return;
    m_nSaved = posts;
    m_bSaveOk = ok;
}

CUnitStatusSlot::TimePoint CUnitStatusSlot::DueAt(std::chrono::steady_clock::duration interval) const
{
    // The clock's epoch counts as already past, so an urgent save is due immediately.
    return m_bUrgent ? TimePoint{} : m_tLastTaken + interval;
}

bool CUnitStatusSlot::Take(st_ChlStatus* out, TimePoint now, u64* posts)
{
    if (!m_bPending) return false;
    if (posts) *posts = m_nPosts;
    std::copy(m_Pending, m_Pending + kRecords, out);
    m_bPending = false;
    m_bUrgent = false;
    m_tLastTaken = now;
    return true;
}
