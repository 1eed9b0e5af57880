#include "ProtocolPolicy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <poll.h>

#include "RecordBatch.h"
#include "ReplyTurnaround.h"
#include "StatusPostBatch.h"
#include "StepCoding.h"
#include "UnitProtocol.h"
#include "UnitReplyParser.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"

using P = CUnitProtocol;

CProtocolPolicy::CProtocolPolicy(const std::string& portName)
{
    SetPortName(portName.c_str(), 9600);
}

CProtocolPolicy::~CProtocolPolicy()
{
    // The most derived line stops its threads; this is the last guard.
    StopMonitor();
}

void CProtocolPolicy::SetUnitFactory(ILineUnitFactory* factory)
{
    HALVIK::CLockGuard guard(m_EngineLock);
    m_pUnitFactory = factory ? factory : &m_FoundUnitFactory;
}

// ---------------------------------------------------------------- threads

void CProtocolPolicy::OnThreadProc()
{
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "CProtocolPolicy::OnThreadProc: Read Com Data Thread!");
    pollfd fds[2] = {{GetHandle(), POLLIN, 0}, {m_StopEvent.Fd(), POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log.WriteLog(LOG_ERROR, "CProtocolPolicy::OnThreadProc: Error Exit Thread!");
            return;
        }
        if (fds[1].revents) {
            log.WriteLog(LOG_HIT, "CProtocolPolicy::OnThreadProc: Exit Thread!");
            return;
        }
        if (fds[0].revents & POLLIN) {
            OnBytesArrived();
            // The rest of a reply cannot come faster than the wire carries
            // it: waiting for all but its last byte wakes this thread twice a
            // reply instead of once a byte, and the reply is whole as soon.
            const u32 more = m_nBytesAwaited;
            if (more > 1) {
                const long ns = static_cast<long>(more - 1) * kByteNanoseconds;
                const timespec wait{ns / 1'000'000'000L, ns % 1'000'000'000L};
                pollfd stop{m_StopEvent.Fd(), POLLIN, 0};
                if (ppoll(&stop, 1, &wait, nullptr) > 0) {
                    log.WriteLog(LOG_HIT, "CProtocolPolicy::OnThreadProc: Exit Thread!");
                    return;
                }
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The port is gone (hung up or closed): nothing more will arrive.
            log.WriteLog(LOG_ERROR, "CProtocolPolicy::OnThreadProc: ERROR_INVALID_HANDLE Exit Thread!");
            return;
        }
    }
}

void CProtocolPolicy::OnBytesArrived()
{
    const auto begun = std::chrono::steady_clock::now();
    HALVIK::CLockGuard guard(m_EngineLock);
    // The units' saves leave after the next request.
    CStatusPostBatch posts;
    m_nBytesAwaited = 0;
    if (!ReadDataFromCom(&m_nCountdown)) return;
    // A reply of the sampling round (a sample, or the acknowledgement of a
    // command its step walk sent): once it is in whole the line is idle, and
    // the next sample request leaves now rather than a tick later.
    const bool round = m_bWaitReply && (m_nReqCmd == P::kCmdSample || (P::IsChannelCommand(m_nReqCmd) && !m_bWalkCommand));
    // The records such a reply brings are written once the next request
    // (or a command of the step walk) has left.
    std::optional<CRecordBatch> records;
    if (round) records.emplace();
    const u64 written = m_nRequestsWritten;
    OnResponse(true);
    if (round && !m_bWaitReply) SampleAfterReply();
    if (round && m_nRequestsWritten != written) CReplyTurnaround::Instance().Add(m_tRequestWritten - begun);
    if (records) records->Write();
    m_nBytesAwaited = BytesAwaited();
}

u32 CProtocolPolicy::BytesAwaited() const
{
    if (!m_bWaitReply) return 0;
    u32 length = 0;
    switch (m_nReqCmd) {
    case P::kCmdDetailVersion: length = P::kDetailVersionReply; break;
    case P::kCmdSample: {
        const ILineUnit* unit = GetUnit(m_nReqUnit);
        length = unit ? P::SampleReplyLength(unit->FirmwareVersion()) : 0;
        break;
    }
    default: length = P::IsChannelCommand(m_nReqCmd) ? P::kAckReply : 0; break;
    }
    return length > m_nRecvLen ? length - m_nRecvLen : 0;
}

void CProtocolPolicy::SampleAfterReply()
{
    // Only what the next tick would do first: a search pass or a control
    // walk that is due stays with the tick, which runs it ahead of samples.
    if (!m_bSampling || m_nSampleCountdown > 1 || AwaitedUnitDue()) return;
    if (m_nCurUnit < 0 || m_nCurUnit >= GetUnitCount()) return;
    m_nSampleCountdown = 1;
    // At the end of a round the scan wraps on the tick, which then runs the
    // control walk before the next round begins.
    if (!AskNextUnit(m_nCurUnit)) m_nCurUnit = GetUnitCount();
}

bool CProtocolPolicy::AwaitedUnitDue() const
{
    if (m_vAwaited.empty()) return false;
    return m_nAwaitedNext < m_vAwaited.size() || m_nSearchPassCountdown <= 0;
}

// ---------------------------------------------------------------- search

void CProtocolPolicy::StartQuery()
{
    // Asked from inside a walk of the window over the units (an event it let
    // through): the search would delete the units under the walk, and the
    // engine lock must not be taken while the unit list is held.
    if (IsListWalked()) {
        CLogFile::Instance().WriteLog(LOG_WARN,
                                      "CProtocolPolicy::StartQuery(%s): the unit list is being walked, no search!",
                                      GetPortName().c_str());
        return;
    }
    HALVIK::CLockGuard guard(m_EngineLock);
    {
        HALVIK::CLockGuard listGuard(m_UnitListLock);
        if (!Clear()) return;
    }
    m_nCountdown = m_nQueryTimeout;
    m_bWaitReply = 0;
    m_bReplyRejected = 0;
    m_vAwaited.clear();
    m_bSearchPass = 0;
    SendQueryUnit(0);
}

void CProtocolPolicy::OnQueryResponse(bool arrived)
{
    bool unitAdded = false;
    if (arrived) {
        if (m_bReplyRejected) {
            // The rest of a rejected reply: wait for the line to fall quiet.
            m_nCountdown = m_nQueryTimeout;
            return;
        }
        st_UnitQueryInfo info;
        EReplyStatus status = CUnitReplyParser::JudgeQuery(m_RecvBuf, m_nRecvLen, u8(m_nReqUnit), &info);
        if (status == EReplyStatus::NeedMore) return;
        if (status == EReplyStatus::Bad) {
            // Not this address's unit: count it as no answer, so the search
            // goes on once the probe times out.
            m_bReplyRejected = 1;
            m_nCountdown = m_nQueryTimeout;
            return;
        }
        m_bWaitReply = 0;
        m_nCountdown = m_nQueryTimeout;
        m_strDevicePath = AppPaths::AppFolder() + "/_" + GetPortName();
        std::unique_ptr<ILineUnit> unit = m_pUnitFactory->CreateUnit(GetComNumber(), info, m_strDevicePath, &m_tNow);
        if (unit) {
            HALVIK::CLockGuard listGuard(m_UnitListLock);
            m_Units.push_back(std::move(unit));
            unitAdded = true;
        }
    } else {
        m_bWaitReply = 0;
        m_nCountdown = m_nQueryTimeout;
        if (m_nRecvLen > 0 && !m_bReplyRejected)
            CUnitReplyParser::JudgeQuery(m_RecvBuf, m_nRecvLen, u8(m_nReqUnit), nullptr, true);
    }
    m_nRecvLen = 0;
    m_bReplyRejected = 0;
    if (m_bSearchPass) {
        m_bSearchPass = 0;
        m_nReqCmd = kStateIdle;
        if (unitAdded) AwaitedUnitFound();
        return;
    }
    if (m_nReqUnit < m_nMaxAddress.load()) {
        SendQueryUnit(m_nReqUnit + 1);
        return;
    }
    QueryComplete();
}

void CProtocolPolicy::QueryComplete()
{
    FindAwaitedUnits();
    const int count = GetUnitCount();
    if (m_pfnUnitsFound) m_pfnUnitsFound(GetPortName(), count);
    if (count > 0 && m_pfnRestoreUnits) m_pfnRestoreUnits(*this, 0);
    CEventLog::Instance().AddMessage(evSearch, GetComNumber());
    m_nReqCmd = kStateIdle;
    m_bSampling = 1;
    m_bControl = 1;
    AskNextDetailVersion(0);
}

void CProtocolPolicy::FindAwaitedUnits()
{
    m_vAwaited.clear();
    m_nAwaitedNext = 0;
    m_nSearchPassCountdown = kSearchPassTicks;
    if (!m_pfnIsUnitRunning) return;
    if (m_strDevicePath.empty()) m_strDevicePath = AppPaths::AppFolder() + "/_" + GetPortName();
    const int line = GetComNumber();
    for (int address = 0; address <= m_nMaxAddress.load(); ++address) {
        bool found = false;
        for (int i = 0; i < GetUnitCount() && !found; ++i) found = GetUnit(i)->GetAddress() == address;
        if (found || !m_pfnIsUnitRunning(*this, u8(address))) continue;
        m_vAwaited.push_back(u8(address));
        // A running test is left without samples, limits or records until the
        // unit answers: the operator must know which one.
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CProtocolPolicy::QueryComplete(%s): running Unit(%d) did not answer, asked again!",
                                      GetPortName().c_str(), address + 1);
        CEventLog& events = CEventLog::Instance();
        events.AddMessage(evCommError, line, address + 1, address + 1);
        COperatorAlert::Instance().Show(events.MakeMessageText(evCommError, line, address + 1, address + 1), "Error");
    }
    m_nAwaitedNext = m_vAwaited.size();
}

bool CProtocolPolicy::AskAwaitedUnit()
{
    if (m_vAwaited.empty()) return false;
    if (m_nAwaitedNext >= m_vAwaited.size()) {
        if (m_nSearchPassCountdown > 0) return false;
        m_nSearchPassCountdown = kSearchPassTicks;
        m_nAwaitedNext = 0;
    }
    const u8 address = m_vAwaited[m_nAwaitedNext++];
    m_bSearchPass = 1;
    SendQueryUnit(address);
    return true;
}

void CProtocolPolicy::AwaitedUnitFound()
{
    const int index = GetUnitCount() - 1;
    const u8 address = GetUnit(index)->GetAddress();
    const auto it = std::find(m_vAwaited.begin(), m_vAwaited.end(), address);
    if (it != m_vAwaited.end()) {
        if (size_t(it - m_vAwaited.begin()) < m_nAwaitedNext) --m_nAwaitedNext;
        m_vAwaited.erase(it);
    }
    CLogFile::Instance().WriteLog(LOG_HIT, "CProtocolPolicy::OnQueryResponse(%s): running Unit(%d) answered, restored!",
                                  GetPortName().c_str(), address + 1);
    if (m_pfnUnitsFound) m_pfnUnitsFound(GetPortName(), GetUnitCount());
    if (m_pfnRestoreUnits) m_pfnRestoreUnits(*this, index);
    // As after the search: no command before the unit's detail version.
    AskNextDetailVersion(index);
}

bool CProtocolPolicy::AskNextDetailVersion(int start)
{
    for (int i = start; i < GetUnitCount(); ++i) {
        ILineUnit* unit = GetUnit(i);
        if (!unit->CanGetDetailVersion()) continue;
        CLogFile::Instance().WriteLog(LOG_HIT, "GetDetailVersion(%d) !", unit->GetAddress());
        SendGetDetailVersion(i);
        // No commands until the answer (or its time-out).
        m_bControl = 0;
        return true;
    }
    return false;
}

void CProtocolPolicy::OnDetailVersionResponse(bool arrived)
{
    if (arrived && m_nRecvLen < P::kDetailVersionReply) return;
    m_bWaitReply = 0;
    m_bControl = 1;
    ILineUnit* unit = GetUnit(m_nReqUnit);
    const u8 address = unit ? unit->GetAddress() : u8(0);
    CLogFile::Instance().WriteLog(LOG_HIT, "GetDetailVersion Resp(%s,%d) !", arrived ? "true" : "false", address);
    if (!unit) return;
    if (arrived) {
        st_UnitDetailVersion version;
        if (CUnitReplyParser::JudgeDetailVersion(m_RecvBuf, m_nRecvLen, address, &version) != EReplyStatus::Complete)
            return;
        unit->SetXwjDetailVersion(version);
    } else {
        if (m_nRecvLen > 0) CUnitReplyParser::JudgeDetailVersion(m_RecvBuf, m_nRecvLen, address, nullptr, true);
        unit->DecGetXwjVerCount();
    }
    // Units passed over here are asked later by the sampling scan.
    AskNextDetailVersion(m_nReqUnit + 1);
}

// ---------------------------------------------------------------- state machine

void CProtocolPolicy::OnResponse(bool arrived)
{
    m_bUnitsReached = true;
    if (!m_bWaitReply) m_nReqCmd = kStateIdle;
    switch (m_nReqCmd) {
    case kStateIdle:
        // Bytes nobody asked for stay until the next write empties the buffer.
        if (arrived) {
            m_nCountdown = m_nCmdTimeout;
        } else {
            m_nRecvLen = 0;
            m_bWaitReply = 0;
        }
        return;
    case P::kCmdQuery: OnQueryResponse(arrived); return;
    case P::kCmdDetailVersion: OnDetailVersionResponse(arrived); return;
    case P::kCmdSample: OnSampleResponse(arrived); return;
    default:
        if (P::IsChannelCommand(m_nReqCmd))
            OnCommandResponse(arrived);
        else
            m_nReqCmd = P::kCmdSample;
        return;
    }
}

void CProtocolPolicy::OnSampleResponse(bool arrived)
{
    ILineUnit* unit = GetUnit(m_nReqUnit);
    if (!unit) {
        m_nRecvLen = 0;
        m_bWaitReply = 0;
        return;
    }
    const u32 firmware = unit->FirmwareVersion();
    if (arrived && m_nRecvLen < P::SampleReplyLength(firmware)) return;
    st_UnitSample sample;
    const bool valid = arrived && CUnitReplyParser::JudgeSample(m_RecvBuf, m_nRecvLen, unit->GetAddress(), firmware,
                                                                &sample) == EReplyStatus::Complete;
    if (!arrived && m_nRecvLen > 0)
        CUnitReplyParser::JudgeSample(m_RecvBuf, m_nRecvLen, unit->GetAddress(), firmware, nullptr, true);
    m_nRecvLen = 0;
    m_bWaitReply = 0;
    if (valid) {
        unit->UpdateSample(sample);
        m_nCurUnit = m_nReqUnit;
        NextChannelStep(0);
    } else {
        unit->OnSampleFail();
        ++m_nCurUnit;
    }
}

void CProtocolPolicy::OnCommandResponse(bool arrived)
{
    if (arrived && m_nRecvLen < P::kAckReply) return;
    m_nRecvLen = 0;
    m_bWaitReply = 0;
    if (arrived) {
        if (ILineUnit* unit = GetUnit(m_nReqUnit)) {
            if (m_nReqCmd == P::kCmdStop)
                unit->OnStopAck(m_nReqChl);
            else
                unit->OnStepAck(m_nReqChl);
        }
        if (m_bWalkCommand) {
            m_bWalkCommand = 0;
            ControlWalk(m_nReqUnit, m_nReqChl + 1);
        } else {
            NextChannelStep(m_nReqChl + 1);
        }
        return;
    }
    // Not acknowledged: the unit's later channels wait for its next sample,
    // a control walk goes on with the next unit.
    if (m_bWalkCommand) {
        m_bWalkCommand = 0;
        ControlWalk(m_nReqUnit + 1, 0);
    }
}

// ---------------------------------------------------------------- tick and walks

void CProtocolPolicy::OnTimer()
{
    HALVIK::CLockGuard guard(m_EngineLock);
    CStatusPostBatch posts;
    Tick();
    m_nTickPeriods = IsIdle() ? kIdleTickPeriods : 1;
}

bool CProtocolPolicy::IsIdle() const
{
    if (m_bWaitReply || !m_bSampling || !m_bControl || !m_vAwaited.empty()) return false;
    for (const auto& unit : m_Units)
        if (unit->HasRunningChl() || unit->WantsControl()) return false;
    return true;
}

void CProtocolPolicy::Tick()
{
    // The window's thread reads it too, when it resumes a channel.
    std::atomic_ref<u64>(m_tNow).store(u64(Clock::NowSeconds()), std::memory_order_relaxed);
    if (m_nSampleCountdown > 0) --m_nSampleCountdown;
    if (m_nSaveCountdown > 0) --m_nSaveCountdown;
    if (m_nSearchPassCountdown > 0) --m_nSearchPassCountdown;
    TickUnits();
    if (m_bWaitReply) {
        // A request times out at the first tick that finds its countdown at 0.
        if (m_nCountdown > 0)
            --m_nCountdown;
        else
            OnResponse(false);
        return;
    }
    if (m_bSampling && AskAwaitedUnit()) return;
    if (m_nSampleCountdown <= 0 && m_bSampling) {
        m_nSampleCountdown = 1;
        SampleUnitIfNecessary(m_nCurUnit);
    }
    if (!m_bWaitReply && m_bSampling && m_bControl) {
        ControlWalk(0, 0);
        if (m_nSaveCountdown < 1) {
            m_nSaveCountdown = kSaveTicks;
            SaveRunningUnits();
        }
    }
}

void CProtocolPolicy::SampleUnitIfNecessary(int start)
{
    if (start < 0 || start >= GetUnitCount() || !AskNextUnit(start)) m_nCurUnit = 0;
}

bool CProtocolPolicy::AskNextUnit(int start)
{
    for (int i = start; i < GetUnitCount(); ++i) {
        ILineUnit* unit = GetUnit(i);
        if (unit->CanGetDetailVersion()) {
            CLogFile::Instance().WriteLog(LOG_HIT, "SampleUnitIfNecessary CanGetDetailVersion(%d) !", unit->GetAddress());
            SendGetDetailVersion(i);
            return true;
        }
        if (unit->HasRunningChl()) {
            SendSample(i, unit->FirmwareVersion(), unit->IsSampleFailed());
            return true;
        }
    }
    return false;
}

void CProtocolPolicy::NextChannelStep(int chl)
{
    if (chl >= kChannels) {
        ++m_nCurUnit;
        return;
    }
    ILineUnit* unit = GetUnit(m_nCurUnit);
    if (!unit) return;
    for (int c = chl < 0 ? 0 : chl; c < kChannels; ++c) {
        // A channel that sent a command resumes the walk at its acknowledgement.
        if (unit->IsChlRunning(c) && unit->ChannelNextStep(*this, m_nCurUnit, c)) return;
    }
    ++m_nCurUnit;
}

void CProtocolPolicy::ControlWalk(int unitIndex, int chl)
{
    if (unitIndex == 0 && chl == 0) {
        m_nWalkSampleCountdown = m_nSampleCountdown;
        m_nWalkSaveCountdown = m_nSaveCountdown;
        m_nSampleCountdown = 10;
        m_nSaveCountdown = kSaveTicks;
    }
    int u = unitIndex < 0 ? 0 : unitIndex;
    int c = chl < 0 ? 0 : chl;
    for (;;) {
        ILineUnit* unit = GetUnit(u);
        if (!unit) {
            m_nSampleCountdown = m_nWalkSampleCountdown;
            m_nSaveCountdown = m_nWalkSaveCountdown;
            return;
        }
        // A unit none of whose channels wants anything is passed over as a
        // whole, as its eight channel steps would pass.
        if (c >= kChannels || (c == 0 && !unit->WantsControl())) {
            ++u;
            c = 0;
            continue;
        }
        // A stop request is looked for before a start of the same channel.
        // The channel steps may change a channel's state: its periodic work
        // is looked at again.
        m_bUnitsReached = true;
        if (unit->ChannelCheckStop(*this, u, c) || unit->ChannelCanStartup(*this, u, c)) {
            m_bWalkCommand = 1;
            return;
        }
        ++c;
    }
}

void CProtocolPolicy::TickUnits()
{
    // A unit that a reply, time-out or walk reached may have work due now.
    if (m_bUnitsReached) {
        m_bUnitsReached = false;
        for (auto& unit : m_Units) unit->OnTick(false);
    }
    // The units take turns for their second's work (timed records, flushes,
    // copies), a share of them each tick, every unit within a second: the
    // records of 2,000 channels are spread over the second instead of
    // making one tick late.
    const size_t count = m_Units.size();
    if (count == 0) return;
    const size_t share = (count + kTicksPerSecond - 1) / size_t(kTicksPerSecond);
    for (size_t k = 0; k < share; ++k) {
        if (m_nUnitTurn >= count) m_nUnitTurn = 0;
        m_Units[m_nUnitTurn++]->OnTick(true);
    }
}

void CProtocolPolicy::SaveRunningUnits()
{
    for (auto& unit : m_Units)
        if (unit->HasRunningChl()) unit->SaveStatusLater();
}

// ---------------------------------------------------------------- frames

bool CProtocolPolicy::WriteRequest(const CUnitRequestFrame& frame, int reqUnit, int reqChl, i32 timeout)
{
    const u32 length = frame.CopyTo(m_SendBuf, kBufferSize);
    if (length == 0) return false;
    m_nReqUnit = reqUnit;
    m_nReqChl = reqChl;
    m_nReqCmd = frame.Command();
    m_nCountdown = timeout;
    m_bReplyRejected = 0;
    if (WriteDataToCom(length, &m_bWaitReply)) {
        ++m_nRequestsWritten;
        m_tRequestWritten = std::chrono::steady_clock::now();
        return true;
    }
    // A request that never left is treated as one the unit did not answer:
    // the search, the scan and the walks go on at their time-out instead of
    // stopping (search) or retrying at every tick (samples).
    if (frame.ExpectsReply()) {
        m_nRecvLen = 0;
        m_bWaitReply = 1;
    }
    return false;
}

bool CProtocolPolicy::SendQueryUnit(int address)
{
    return WriteRequest(CUnitRequestFrame::Query(u8(address)), address, 0, m_nQueryTimeout);
}

bool CProtocolPolicy::SendGetDetailVersion(int unitIndex)
{
    ILineUnit* unit = GetUnit(unitIndex);
    if (!unit) return false;
    return WriteRequest(CUnitRequestFrame::DetailVersion(unit->GetAddress()), unitIndex, 0, 3 * m_nCmdTimeout);
}

bool CProtocolPolicy::SendSample(int unitIndex, u32 firmwareVersion, bool previousFailed)
{
    ILineUnit* unit = GetUnit(unitIndex);
    if (!unit) return false;
    return WriteRequest(CUnitRequestFrame::Sample(unit->GetAddress(), firmwareVersion, previousFailed), unitIndex, 0,
                        m_nCmdTimeout);
}

bool CProtocolPolicy::SendChannelFrame(int unitIndex, int chl, const CUnitRequestFrame& frame)
{
    return WriteRequest(frame, unitIndex, chl, m_nCmdTimeout);
}

#define ZOR_CHANNEL_COMMAND(Name)                                                                 \
    bool CProtocolPolicy::Send##Name(int unitIndex, int chl, u16 code)                            \
    {                                                                                             \
        ILineUnit* unit = GetUnit(unitIndex);                                                     \
        if (!unit) return false;                                                                  \
        return SendChannelFrame(unitIndex, chl, CUnitRequestFrame::Name(unit->GetAddress(), chl, code)); \
    }
ZOR_CHANNEL_COMMAND(CCDischarge)
ZOR_CHANNEL_COMMAND(CCCharge)
ZOR_CHANNEL_COMMAND(CVCharge)
ZOR_CHANNEL_COMMAND(CPDischarge)
ZOR_CHANNEL_COMMAND(CPCharge)
ZOR_CHANNEL_COMMAND(CRDischarge)
ZOR_CHANNEL_COMMAND(CRCharge)
#undef ZOR_CHANNEL_COMMAND

bool CProtocolPolicy::SendCCCVCharge(int unitIndex, int chl, u16 currentCode, u16 voltageCode)
{
    ILineUnit* unit = GetUnit(unitIndex);
    if (!unit) return false;
    return SendChannelFrame(unitIndex, chl,
                            CUnitRequestFrame::CCCVCharge(unit->GetAddress(), chl, currentCode, voltageCode));
}

bool CProtocolPolicy::SendStop(int unitIndex, int chl)
{
    ILineUnit* unit = GetUnit(unitIndex);
    if (!unit) return false;
    return SendChannelFrame(unitIndex, chl, CUnitRequestFrame::Stop(unit->GetAddress(), chl));
}

bool CProtocolPolicy::SendStepCommand(int unitIndex, int chl, u8 stepType, u16 code1, u16 code2)
{
    ILineUnit* unit = GetUnit(unitIndex);
    if (!unit) return false;
    std::optional<CUnitRequestFrame> frame = CStepCoding::StepFrame(unit->GetAddress(), chl, stepType, code1, code2);
    if (!frame) return true;
    return SendChannelFrame(unitIndex, chl, *frame);
}

bool CProtocolPolicy::BroadcastStopAll()
{
    HALVIK::CLockGuard guard(m_EngineLock);
    bool written = WriteRequest(CUnitRequestFrame::BroadcastStopAll(), 0, 0, m_nCmdTimeout);
    m_bWaitReply = 0;
    return written;
}

bool CProtocolPolicy::ReplyInWhole() const
{
    switch (m_nReqCmd) {
    case P::kCmdQuery:
        return CUnitReplyParser::JudgeQuery(m_RecvBuf, m_nRecvLen, u8(m_nReqUnit), nullptr) != EReplyStatus::NeedMore;
    case P::kCmdDetailVersion: return m_nRecvLen >= P::kDetailVersionReply;
    case P::kCmdSample: {
        const ILineUnit* unit = GetUnit(m_nReqUnit);
        return !unit || m_nRecvLen >= P::SampleReplyLength(unit->FirmwareVersion());
    }
    default: return !P::IsChannelCommand(m_nReqCmd) || m_nRecvLen >= P::kAckReply;
    }
}

void CProtocolPolicy::WaitForQuietLine()
{
    using namespace std::chrono;
    constexpr auto kTick = milliseconds(5);
    // The countdown runs down as the tick would count it, and the transport
    // sets it again when bytes arrive; however the line behaves, the wait
    // never outlasts the longest time-out a request has.
    auto counted = steady_clock::now();
    const auto limit = counted + kTick * (P::kDetailVersionTimeout + 1);
    for (;;) {
        {
            HALVIK::CLockGuard guard(m_EngineLock);
            if (!m_bWaitReply) return;
            const bool read = ReadDataFromCom(&m_nCountdown);
            const auto now = steady_clock::now();
            const auto ticks = (now - counted) / kTick;
            counted += kTick * ticks;
            m_nCountdown -= i32(ticks);
            if (!read || ReplyInWhole() || m_nCountdown < 0 || now >= limit) {
                m_bWaitReply = 0;
                m_nRecvLen = 0;
                return;
            }
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

bool CProtocolPolicy::StopAllForClose()
{
    WaitForQuietLine();
    return BroadcastStopAll();
}
