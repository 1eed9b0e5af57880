#include "RecordBatch.h"

#include <algorithm>

#include "Channel.h"

namespace {

thread_local CRecordBatch* t_pBatch = nullptr;

} // namespace

CRecordBatch::CRecordBatch()
{
    if (t_pBatch) return;
    t_pBatch = this;
    m_bOpen = true;
}

CRecordBatch::~CRecordBatch() { Write(); }

CRecordBatch* CRecordBatch::Current() { return t_pBatch; }

void CRecordBatch::Add(IWriter& writer, EKind kind, CChannel& chl, const st_VqaData& record)
{
    if (std::find(m_Held.begin(), m_Held.end(), &chl) == m_Held.end()) {
        chl.Lock().Lock();
        m_Held.push_back(&chl);
    }
    m_Entries.push_back({&writer, kind, &chl, record});
}

void CRecordBatch::WriteChannel(CChannel& chl)
{
    const auto held = std::find(m_Held.begin(), m_Held.end(), &chl);
    if (held == m_Held.end()) return;
    // Taken out first: the writes below go straight to the files.
    std::vector<SEntry> entries;
    std::erase_if(m_Entries, [&](const SEntry& entry) {
        if (entry.pChl != &chl) return false;
        entries.push_back(entry);
        return true;
    });
    m_Held.erase(held);
    for (const SEntry& entry : entries) entry.pWriter->WriteHeld(entry.kind, chl, entry.record);
    chl.Lock().Unlock();
}

void CRecordBatch::Write()
{
    if (!m_bOpen) return;
    // Closed first: a record from here on is written at once.
    t_pBatch = nullptr;
    m_bOpen = false;
    for (const SEntry& entry : m_Entries) entry.pWriter->WriteHeld(entry.kind, *entry.pChl, entry.record);
    m_Entries.clear();
    for (CChannel* chl : m_Held) chl->Lock().Unlock();
    m_Held.clear();
}
