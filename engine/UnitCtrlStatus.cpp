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

bool CUnitCtrl::FillStatus(u8 fresh, u8* missing)
{
    bool complete = true;
    if (missing) *missing = 0;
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
        const bool filled = channel->TryFillStatus(m_SavedStatus[k]);
        if (filled) m_bStatusFilled[k] = true;
        const bool wanted = (fresh & (1u << k)) != 0;
        if (!wanted && !m_bStatusFilled[k] && missing) *missing |= static_cast<u8>(1u << k);
        complete = complete && (wanted ? filled : m_bStatusFilled[k]);
    }
    // Without any record of a channel yet the files keep the state they
    // hold; a later save writes them.
    return complete;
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
    if (!FillStatus()) return;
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
        u8 missing = 0;
        {
            HALVIK::CLockGuard guard(m_statusLock);
            // The records of the starts as they are now: one kept from an
            // earlier save would not hold its start. The other channels may
            // keep the record of their last save.
            if (FillStatus(starting, &missing)) {
                if (writer) {
                    ticket = writer->Post(m_pStatusSlot, m_SavedStatus, true);
                    break;
                }
                const bool synced = CStatusWriter::SyncFolders({GetUnitPath(), stateFolder});
                return m_pStatusSlot->SaveNow(m_SavedStatus, true) && synced;
            }
        }
        // A channel outside the starts that another thread holds, with no
        // record saved yet, is not waited for.
        if (missing) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitCtrl::SaveStatusDurably UnitID=%d channels 0x%02X busy, not saved yet!",
                                          GetAddress() + 1, missing);
            return false;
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
    // The records of the last save, for a save that finds a channel busy
    // before it has taken one of its own.
    HALVIK::CLockGuard guard(m_statusLock);
    for (int k = 0; k < kChannels; ++k) {
        if (!(restored & (1u << k)) || m_bStatusFilled[k]) continue;
        m_SavedStatus[k] = records[k];
        m_bStatusFilled[k] = true;
    }
    return restored;
}
