/*
 * Drives the eight channels of one tester unit. The line brings in samples, step calls and
 * acknowledgements; they are split among the channels or passed to the one concerned, and a step
 * that sends a command is followed by a save of the unit's status. These events also raise a flag
 * that lets OnTick run the channels' timers without waiting for the next second. The window takes
 * another path: ViewChannel tries the channel's lock, refreshes a display snapshot if it gets it,
 * and copies the snapshot out under a separate lock.
 */
#include "UnitCtrl.h"

#include <cstdio>
#include <cstring>

#include "Channel.h"
#include "IChannelRecorder.h"
#include "RecordBatch.h"
#include "StatusPostBatch.h"
#include "StatusWriter.h"
#include "StepCoding.h"
#include "UnitStatusSlot.h"
#include "UnitProtocol.h"
#include "records/Clock.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/ResString.h"
#include "records/ZorStep.h"

namespace {

// These numbers are the ids of the status texts given to LoadResString; UpdateChlDisplay also
// derives the display's flags from them.
constexpr int kStatusDone = 413;
constexpr int kStatusProtected = 414;
constexpr int kStatusStopped = 415;
constexpr int kStatusPaused = 609;
constexpr const char* kStatusSubfolder = "/sys/";


} // namespace

CUnitCtrl::CUnitCtrl(int lineNumber, const st_UnitQueryInfo& info, const std::string& lineFolder, const u64* pNow)
    : CFoundUnit(lineNumber, info), m_nCurMultiplier(CStepCoding::CurMultiplier(info.nCurRange)),
      m_pNow(pNow)
{
    // Path and address are set before the status slot and the channels are made, because both are
    // built from m_strUnitPath.
    SetUnitPath(lineFolder);
    SetUnitAddress(info.byAddress);
    m_pStatusSlot = std::make_shared<CUnitStatusSlot>(info.byAddress, m_strUnitPath, kStatusSubfolder);
    if (info.byLayout != CUnitProtocol::kQueryReplyDetail)
        CLogFile::Instance().WriteLog(LOG_HIT, "CUnitCtrl::CUnitCtrl Find Device(%d-%d Ver:%02X)!", m_byComNo,
                                      info.byAddress, info.byVersion);
    m_Channels.reserve(kChannels);
    for (u32 k = 0; k < kChannels; ++k)
        m_Channels.push_back(std::make_unique<CChannel>(m_byComNo, info.byAddress, k, info.nCurRange,
                                                        info.nVoltRange, info.nCurRange2, m_pNow, m_strUnitPath,
                                                        this));
    // A save before any of the channels' own has their idle records.
    KeepStatusRecords();
}

// The channels hold a pointer to this unit, and several members are declared after m_Channels, so
// they would be destroyed before it. Emptying the vector in the body lets each channel go while
// the whole unit still exists.
CUnitCtrl::~CUnitCtrl()
{
    // Records a read step holds for its channels go to their files first,
    // then a save still waiting is written before the unit goes.
    CRecordBatch* records = CRecordBatch::Current();
    for (auto& channel : m_Channels)
        if (records)
            records->Forget(*channel);
        else
            CRecordBatch::WriteHeldRecords(*channel);
    // The batch comes before the writer: a save held in the batch has not been posted to the
    // writer yet.
    if (CStatusPostBatch* batch = CStatusPostBatch::Current()) batch->Forget(*this);
    if (m_pRecorder)
        if (CStatusWriter* writer = m_pRecorder->GetStatusWriter()) writer->Forget(m_pStatusSlot);
    while (!m_Channels.empty()) m_Channels.pop_back(); // last first
}

CChannel* CUnitCtrl::GetChannel(int chl) const
{
    // The unit keeps ownership of the channel. Callers rely on null for an index out of range and
    // turn it into their own default or do nothing.
    if (chl < 0 || chl >= static_cast<int>(m_Channels.size())) return nullptr;
    return m_Channels[chl].get();
}

// The recorder has to outlive the unit or be replaced first, since the destructor still asks it
// for the status writer.
void CUnitCtrl::SetRecorder(IChannelRecorder* pRecorder)
{
    m_pRecorder = pRecorder;
    for (auto& channel : m_Channels) channel->SetRecorder(pRecorder);
}

// ---------------------------------------------------------------- detail version

bool CUnitCtrl::CanGetDetailVersion()
{
    HALVIK::CLockGuard guard(m_detailLock);
    return CFoundUnit::CanGetDetailVersion();
}

void CUnitCtrl::SetXwjDetailVersion(const st_UnitDetailVersion& version)
{
    HALVIK::CLockGuard guard(m_detailLock);
    CFoundUnit::SetXwjDetailVersion(version);
}

std::string CUnitCtrl::GetDetailVersionText()
{
    HALVIK::CLockGuard guard(m_detailLock);
    // The caller gets the empty text this time; the flag only asks for the version, so the text
    // can be there at a later call.
    if (m_strDetailVersion.empty()) m_bDetailPending = 1;
    return m_strDetailVersion;
}

// ---------------------------------------------------------------- samples

void CUnitCtrl::UpdateSample(const st_UnitSample& sample)
{
    m_bTickWanted = true;
    m_bUnitSampleFailed = 0;
    for (int k = 0; k < kChannels; ++k) {
        CChannel& channel = *m_Channels[k];
        if (!channel.IsRunning()) continue;
        const i32 cur = sample.nCurCode[k];
        const i32 vol = sample.nVoltCode[k];
        const i32 cur2 = sample.nCurCode2[k];
        // The masks go to each channel whole, while the codes are this channel's single values.
        // The pointers lead to locals of this loop pass and are valid only during the call.
        channel.UpdateSample(sample.byAddress, sample.byWorkMask, sample.byDisableMask, &cur, &vol, &cur2);
    }
}

void CUnitCtrl::OnSampleFail()
{
    m_bTickWanted = true;
    m_bUnitSampleFailed = 1;
    for (auto& channel : m_Channels)
        if (channel->IsRunning()) channel->SampleCommError();
    // The test uses the count before the increment: the first failure sees 0, the eleventh sees
    // 10, reports the event and starts again from 0. UpdateSample does not clear the count, so the
    // failures need not follow one another.
    const u8 before = m_nSampleFailCount++;
    if (before >= 10) {
        m_nSampleFailCount = 0;
        CEventLog::Instance().AddMessage(evCommError, m_byComNo, GetAddress() + 1, GetAddress() + 1);
    }
}

// ---------------------------------------------------------------- channel steps

bool CUnitCtrl::ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl)
{
    CChannel* channel = GetChannel(chl);
    if (!channel) return false;
    m_bTickWanted = true;
    // Without a command sent there is nothing new to save, so polling a waiting channel costs no
    // status write. The two methods below follow the same rule.
    if (!channel->NextStep(link, unitIndex, chl)) return false;
    SaveStatus();
    return true;
}

bool CUnitCtrl::ChannelCheckStop(IUnitCommandLink& link, int unitIndex, int chl)
{
    CChannel* channel = GetChannel(chl);
    if (!channel) return false;
    m_bTickWanted = true;
    if (!channel->CheckStopRequest(link, unitIndex, chl)) return false;
    SaveStatus();
    return true;
}

bool CUnitCtrl::ChannelCanStartup(IUnitCommandLink& link, int unitIndex, int chl)
{
    CChannel* channel = GetChannel(chl);
    if (!channel) return false;
    m_bTickWanted = true;
    if (!channel->CanStartup(link, unitIndex, chl)) return false;
    SaveStatus();
    return true;
}

void CUnitCtrl::OnStepAck(int chl)
{
    m_bTickWanted = true;
    // The channel saves the unit's status itself once it runs the new step;
    // a second save here would only flush the same records to disk again.
    if (CChannel* channel = GetChannel(chl)) channel->OnStepAck();
}

void CUnitCtrl::OnStopAck(int chl)
{
    m_bTickWanted = true;
    if (CChannel* channel = GetChannel(chl)) channel->OnStopAck();
    SaveStatus();
}

void CUnitCtrl::OnTick(bool turn)
{
    if (!m_bTickWanted && !turn) return;
    // Another thread may move the clock on, hence the atomic read; the cast is there because
    // atomic_ref is given a non-const type. Without a clock the time stays 0, equal to the initial
    // m_tLastTick, so only a raised flag lets the channels run.
    const u64 now = m_pNow ? std::atomic_ref<u64>(*const_cast<u64*>(m_pNow)).load(std::memory_order_relaxed) : 0;
    if (now == m_tLastTick && !m_bTickWanted) return;
    m_tLastTick = now;
    // Cleared before the channels run, so that a request raised during their work is kept for the
    // next call.
    m_bTickWanted = false;
    for (auto& channel : m_Channels)
        if (channel->IsRunning()) channel->OnTimer();
}

u64 CUnitCtrl::Summary() const
{
    // The count is read before the channels. A change counted during the walk leaves the stored
    // word with an older count, and the next call walks again. Whatever IsRunning or WantsControl
    // depends on must therefore move the count, or the old answer stays.
    const u64 changes = m_nFlagChanges.load(std::memory_order_acquire);
    const u64 cached = m_nSummary.load(std::memory_order_relaxed);
    if (cached != kNoSummary && cached >> 2 == changes) return cached;
    // With 5 changes, one channel running and none wanting control, the word is 5 * 4 + 1 = 21; 21
    // >> 2 gives back 5.
    u64 summary = changes << 2;
    for (const auto& channel : m_Channels) {
        if (channel->IsRunning()) summary |= 1;
        if (channel->WantsControl()) summary |= 2;
    }
    m_nSummary.store(summary, std::memory_order_relaxed);
    return summary;
}

bool CUnitCtrl::WantsControl() const { return (Summary() & 2) != 0; }

// ---------------------------------------------------------------- queries

bool CUnitCtrl::HasRunningChl() const { return (Summary() & 1) != 0; }

bool CUnitCtrl::IsChlRunning(int chl) const
{
    const CChannel* channel = GetChannel(chl);
    return channel && channel->IsRunning();
}

i32 CUnitCtrl::GetChlWorkingStepID(int chl) const
{
    const CChannel* channel = GetChannel(chl);
    return channel ? channel->GetWorkingStepID() : 0;
}

u8 CUnitCtrl::GetChlWorkingStepType(int chl) const
{
    CChannel* channel = GetChannel(chl);
    return channel ? channel->GetWorkingStepType() : 0;
}

u8 CUnitCtrl::GetChlStepKind(int chl) const
{
    return GetStepKind(GetChlWorkingStepType(chl));
}

u32 CUnitCtrl::GetChlStepTime(int chl) const
{
    CChannel* channel = GetChannel(chl);
    return channel ? channel->GetStepTime() : 0;
}

u32 CUnitCtrl::GetChlCycleNo(int chl) const
{
    const CChannel* channel = GetChannel(chl);
    // The channel counts cycles from 0 and the display from 1, so a missing channel reads as being
    // in its first cycle.
    return channel ? channel->GetCycleCount() + 1 : 1;
}

// 1 is charge, 2 discharge, 3 rest. 0 stands for every other type and makes UpdateChlDisplay fill
// in the end date and status.
u8 CUnitCtrl::GetStepKind(u8 stepType)
{
    switch (stepType) {
    case ZorStep::stChargeCurrent:
    case ZorStep::stChargeVoltage:
    case ZorStep::CC_CV_CHG:
    case ZorStep::stCP_Chg:
    case ZorStep::stCR_Chg: return 1;
    case ZorStep::stDischargeCurrent:
    case ZorStep::stCP_DChg:
    case ZorStep::stCR_DChg: return 2;
    case ZorStep::stRest: return 3;
    default: return 0;
    }
}

void CUnitCtrl::FormatByRange(char* text, size_t size, double value, u32 range)
{
    // The larger the range, the fewer the decimals, and the limits are exclusive: a range of 99
    // gives three decimals, 100 gives two, and 10000 or more none.
    const char* format = range < 10 ? "%.4f" : range < 100 ? "%.3f" : range < 1000 ? "%.2f" : range < 10000 ? "%.1f" : "%.0f";
    std::snprintf(text, size, format, value);
}

// Reads the channel without locking it; ViewChannel calls this with the channel's lock held. The
// display lock is taken after the channel's, an order other callers have to keep.
void CUnitCtrl::UpdateChlDisplay(int chl)
{
    CChannel* channel = GetChannel(chl);
    if (!channel) return;
    const u8 type = channel->GetWorkingStepType();
    const u8 kind = GetStepKind(type);
    const u32 stepTime = channel->GetStepTime();
    char voltage[16];
    char current[16];
    char capacity[16];
    FormatByRange(voltage, sizeof(voltage), channel->GetVoltage(), GetVoltRange());
    FormatByRange(current, sizeof(current), channel->GetCurrent(), GetCurRange());
    FormatByRange(capacity, sizeof(capacity), channel->GetCapacity(), GetCurRange());

    HALVIK::CLockGuard guard(m_displayLock);
    st_ChlDisplay& display = m_ChlDisplay[chl];
    display.byStepKind = kind;
    display.nCycleNo = channel->GetCycleCount() + 1;
    m_ChlList[chl] = SChlListValues{type, stepTime, display.nCycleNo};
    display.bWorking = channel->IsRunning() ? 1 : 0;
    // Whole buffers are copied, so the display's three text fields must hold at least 16 bytes
    // each.
    std::memcpy(display.szVoltage, voltage, sizeof(voltage));
    std::memcpy(display.szCurrent, current, sizeof(current));
    std::memcpy(display.szCapacity, capacity, sizeof(capacity));
    // While the channel charges, discharges or rests, the end date, status text and the three
    // flags below keep their values from the last update with kind 0.
    if (kind != 0) return;

    const std::time_t stop = static_cast<std::time_t>(channel->GetStopTime());
    std::tm local{};
    if (localtime_r(&stop, &local)) {
        display.byEndMonth = static_cast<u8>(local.tm_mon + 1);
        display.byEndDay = static_cast<u8>(local.tm_mday);
    } else {
        // A real month or day starts at 1, so 0 marks a stop time that could not be converted.
        display.byEndMonth = 0;
        display.byEndDay = 0;
    }
    int status;
    // The order decides when several conditions hold: finished wins over protection, protection
    // over pause, and stopped is what remains.
    if (channel->IsFinished())
        status = kStatusDone;
    else if (channel->IsProtectStop())
        status = kStatusProtected;
    else if (channel->IsPauseStep())
        status = kStatusPaused;
    else
        status = kStatusStopped;
    const std::string text = LoadResString(status);
    // The field is zeroed and the last byte left out of the copy, so a text that is too long is
    // cut but still terminated.
    std::memset(display.szStatus, 0, sizeof(display.szStatus));
    std::strncpy(display.szStatus, text.c_str(), sizeof(display.szStatus) - 1);
    // Exactly one of the three flags is set, as a paused channel counts as stopped.
    display.bFinished = status == kStatusDone;
    display.bStopped = status == kStatusPaused || status == kStatusStopped;
    display.bProtected = status == kStatusProtected;
}

st_ChlDisplay CUnitCtrl::GetChlDisplay(int chl) const
{
    HALVIK::CLockGuard guard(m_displayLock);
    if (chl < 0 || chl >= kChannels) return st_ChlDisplay{};
    return m_ChlDisplay[chl];
}

SChannelView CUnitCtrl::ViewChannel(int chl)
{
    SChannelView view;
    CChannel* channel = GetChannel(chl);
    if (!channel) return view;
    // Read before the lock is tried, so the running flag is current even when the rest of the view
    // is stale.
    view.bRunning = channel->IsRunning();
    // The line's thread holds a channel for a whole step of its engine, a
    // database statement maybe longer; the window does not wait for it.
    if (channel->Lock().TryLock()) {
        // TryLock already took the lock; adopt_lock makes the guard only release it, at the end of
        // this block and before the display lock is taken below.
        HALVIK::CLockGuard held(channel->Lock(), std::adopt_lock);
        UpdateChlDisplay(chl);
    } else {
        view.bStale = true;
    }
    HALVIK::CLockGuard guard(m_displayLock);
    view.display = m_ChlDisplay[chl];
    view.byWorkingStepType = m_ChlList[chl].byWorkingStepType;
    view.nStepTime = m_ChlList[chl].nStepTime;
    view.nCycleNo = m_ChlList[chl].nCycleNo;
    return view;
}

// ---------------------------------------------------------------- mask operations

void CUnitCtrl::StopChannels(u8 mask)
{
    // Mask 0x05 reaches channels 0 and 2. Whether a channel is running is not checked here, nor in
    // ResumeChannels.
    for (int k = 0; k < kChannels; ++k)
        if (mask & (1u << k)) m_Channels[k]->Stop(true);
}

void CUnitCtrl::ResumeChannels(u8 mask)
{
    for (int k = 0; k < kChannels; ++k)
        if (mask & (1u << k)) m_Channels[k]->Resume();
}
