// The unit's status files: saving the state of its eight channels and putting
// it back after a restart of the program.
#include "Channel.h"
#include "IChannelRecorder.h"
#include "StatusWriter.h"
#include "UnitCtrl.h"
#include "UnitStatusSlot.h"

const CUnitStatusFile& CUnitCtrl::GetStatusFile() const { return m_pStatusSlot->File(); }

bool CUnitCtrl::FillStatus()
{
    bool complete = true;
    for (int k = 0; k < kChannels; ++k) {
        const CChannel* channel = GetChannel(k);
        if (!channel) {
            m_SavedStatus[k] = st_ChlStatus{};
            m_bStatusFilled[k] = true;
            continue;
        }
        // A channel that another thread is working on keeps the record of
        // the last save: waiting for it here, maybe under the line's engine
        // lock, could deadlock with that thread.
        if (channel->TryFillStatus(m_SavedStatus[k])) m_bStatusFilled[k] = true;
        complete = complete && m_bStatusFilled[k];
    }
    // Without any record of a channel yet the files keep the state they
    // hold; a later save writes them.
    return complete;
}

void CUnitCtrl::PostStatus(bool urgent)
{
    if (!m_pRecorder) return; // a unit without a recorder keeps no files
    HALVIK::CLockGuard guard(m_statusLock);
    if (!FillStatus()) return;
    if (CStatusWriter* writer = m_pRecorder->GetStatusWriter())
        writer->Post(m_pStatusSlot, m_SavedStatus, urgent);
    else
        m_pStatusSlot->SaveNow(m_SavedStatus, true);
}

void CUnitCtrl::SaveStatus() { PostStatus(true); }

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
    return restored;
}
