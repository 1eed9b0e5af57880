#include "StatusPostBatch.h"

#include <algorithm>

#include "UnitCtrl.h"

namespace {

thread_local CStatusPostBatch* t_pBatch = nullptr;

} // namespace

CStatusPostBatch::CStatusPostBatch()
{
    if (t_pBatch) return;
    t_pBatch = this;
    m_bOpen = true;
}

CStatusPostBatch::~CStatusPostBatch()
{
    if (!m_bOpen) return;
    // Closed first: a post writes at once from here on.
    t_pBatch = nullptr;
    for (const SEntry& entry : m_Entries) entry.pUnit->PostStatusNow(entry.bUrgent);
}

CStatusPostBatch* CStatusPostBatch::Current() { return t_pBatch; }

void CStatusPostBatch::Add(CUnitCtrl& unit, bool urgent)
{
    // A step reaches a unit or two; the periodic save every running unit
    // once, each new.
    const auto it = std::find_if(m_Entries.rbegin(), m_Entries.rend(),
                                 [&unit](const SEntry& entry) { return entry.pUnit == &unit; });
    if (it != m_Entries.rend()) {
        it->bUrgent = it->bUrgent || urgent;
        return;
    }
    m_Entries.push_back({&unit, urgent});
}

void CStatusPostBatch::Forget(const CUnitCtrl& unit)
{
    std::erase_if(m_Entries, [&unit](const SEntry& entry) { return entry.pUnit == &unit; });
}
