/*
 * Holds a thread's records in their channels' own lists, while the batch keeps just the channels
 * to visit when it writes.
 */
#include "RecordBatch.h"

#include <algorithm>

#include "Channel.h"
#include "ChannelFiles.h"

namespace {

thread_local CRecordBatch* t_pBatch = nullptr;

} // namespace

CRecordBatch::CRecordBatch()
{
    // An inner batch stays closed, so its end writes nothing and the outer one goes on holding.
    if (t_pBatch) return;
    t_pBatch = this;
    m_bOpen = true;
}

CRecordBatch::~CRecordBatch() { Write(); }

CRecordBatch* CRecordBatch::Current() { return t_pBatch; }

void CRecordBatch::Add(IWriter& writer, EKind kind, CChannel& chl, const st_VqaData& record)
{
    chl.Files().held.push_back({&writer, kind, record});
    if (std::find(m_Channels.begin(), m_Channels.end(), &chl) == m_Channels.end()) m_Channels.push_back(&chl);
}

void CRecordBatch::Write()
{
    if (!m_bOpen) return;
    // Closed first: a record from here on is written at once.
    t_pBatch = nullptr;
    m_bOpen = false;
    for (CChannel* chl : m_Channels) WriteHeldRecords(*chl);
    m_Channels.clear();
}

void CRecordBatch::Forget(CChannel& chl)
{
    WriteHeldRecords(chl);
    // Taken off the list so that Write does not follow a pointer to a channel that is gone.
    std::erase(m_Channels, &chl);
}

void CRecordBatch::WriteHeldRecords(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    std::vector<SHeld> held;
    // Emptied before the first write, so no record is written twice.
    held.swap(chl.Files().held);
    for (const SHeld& h : held) h.pWriter->WriteHeld(h.kind, chl, h.record);
}
