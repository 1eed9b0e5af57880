// The unit's status files: saving the state of its eight channels and putting
// it back after a restart of the program.
#include <chrono>
#include <thread>

#include "Channel.h"
#include "IChannelRecorder.h"
#include "StatusPostBatch.h"
#include "StatusWriter.h"
#include "UnitCtrl.h"
#include "UnitStatusSlot.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"

const CUnitStatusFile& CUnitCtrl::GetStatusFile() const { return m_pStatusSlot->File(); }

bool CUnitCtrl::FillStatus(u8 fresh)
{
    bool complete = true;
    for (int k = 0; k < kChannels; ++k) {
        const CChannel* channel = GetChannel(k);
        if (!channel) {
            m_SavedStatus[k] = st_ChlStatus{};
            continue;
        }
        // A channel that another thread is working on keeps the record of
        // the last save: waiting for it here, maybe under the line's engine
        // lock, could deadlock with that thread.
        const bool filled = channel->TryFillStatus(m_SavedStatus[k]);
        if (!filled && (fresh & (1u << k))) complete = false;
    }
    return complete;
}

void CUnitCtrl::KeepStatusRecord(int k, const st_ChlStatus& record)
{
    if (k < 0 || k >= kChannels) return;
    HALVIK::CLockGuard guard(m_statusLock);
    m_SavedStatus[k] = record;
}

void CUnitCtrl::KeepStatusRecords()
{
    // Taken outside the status lock: a channel's holder may save meanwhile.
    for (int k = 0; k < kChannels; ++k)
        if (const CChannel* channel = GetChannel(k)) KeepStatusRecord(k, channel->GetStatus());
}

void CUnitCtrl::PostStatus(bool urgent)
{
    if (!m_pRecorder) return; // a unit without a recorder keeps no files
    if (CStatusPostBatch* batch = CStatusPostBatch::Current()) {
        batch->Add(*this, urgent);
        return;
    }
    PostStatusNow(urgent);
}

void CUnitCtrl::PostStatusNow(bool urgent)
{
    HALVIK::CLockGuard guard(m_statusLock);
    FillStatus();
    if (CStatusWriter* writer = m_pRecorder->GetStatusWriter())
        writer->Post(m_pStatusSlot, m_SavedStatus, urgent);
    else
        m_pStatusSlot->SaveNow(m_SavedStatus, true);
}

void CUnitCtrl::SaveStatus() { PostStatus(true); }

bool CUnitCtrl::SaveStatusDurably(u8 starting)
{
    if (!m_pRecorder) return true; // a unit without a recorder keeps no files
    CStatusWriter* writer = m_pRecorder->GetStatusWriter();
    // A unit folder made without its line's folders gets its status folder.
    AppPaths::MakeFolders(m_pStatusSlot->StatusFolder());
    // The private copies of the step files are flushed with the rest.
    const std::string stateFolder = AppPaths::StateFolder();
    if (writer) writer->RequestSync(stateFolder);
    u64 ticket = 0;
    for (int attempt = 0;; ++attempt) {
        {
            HALVIK::CLockGuard guard(m_statusLock);
            // The records of the starts as they are now: one kept from an
            // earlier save would not hold its start. The other channels may
            // keep the record of their last save.
            if (FillStatus(starting)) {
                if (writer) {
                    ticket = writer->Post(m_pStatusSlot, m_SavedStatus, true);
                    break;
                }
                const bool synced = CStatusWriter::SyncFolders({GetUnitPath(), stateFolder});
                return m_pStatusSlot->SaveNow(m_SavedStatus, true) && synced;
            }
        }
        // A channel of the starts is held by the line's thread for a moment.
        if (attempt >= kFreshStatusAttempts) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::SaveStatusDurably UnitID=%d channels busy!",
                                          GetAddress() + 1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waited for outside the status lock: the line's saves go on meanwhile.
    return writer->SaveWait(m_pStatusSlot, ticket);
}

void CUnitCtrl::SaveStatusLater() { PostStatus(false); }

u8 CUnitCtrl::RestoreStatus(bool* lost)
{
    if (lost) *lost = false;
    st_ChlStatus records[kChannels];
    // Records of the older layout carry no capture points: none happened.
    for (auto& record : records) record.nBest36 = record.nBest34 = CChannel::kNoCapture;
    if (!m_pStatusSlot->File().Load(GetAddress(), GetUnitPath(), "/sys/", records, kChannels)) {
        if (lost) *lost = CUnitStatusFile::AnyCopyPresent(GetUnitPath(), "/sys/", GetAddress());
        return 0;
    }
    u8 restored = 0;
    for (int k = 0; k < kChannels; ++k) {
        CChannel* channel = GetChannel(k);
        if (!channel || records[k].nUnit != channel->GetUnit() || records[k].nChl != channel->GetChl()) continue;
        channel->RestoreStatus(records[k]);
        restored |= static_cast<u8>(1u << k);
    }
    // A save that finds a restored channel busy keeps its restored state,
    // never the idle one of a unit just found.
    for (int k = 0; k < kChannels; ++k)
        if (restored & (1u << k)) KeepStatusRecord(k, records[k]);
    return restored;
}
