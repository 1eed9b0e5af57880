/*
 * Turns one channel's raw samples into voltage, current, step time, capacity and energy, and hands
 * the records built from them to the recorder. UpdateSample stores the raw values, writes the
 * step's first record and then moves the clock and the sums on; OnTimer writes the later records
 * from the last sample taken. OnStepAck starts the step clock once the unit has taken a step, and
 * OnStopAck ends the run. UpdateCapacity integrates up to m_tStepElapsed, so UpdateStepTime has to
 * come before it. The sample, acknowledgement and timer entries take the channel lock; the record
 * helpers take none and rely on their caller.
 */
#include "Channel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ChannelFiles.h"
#include "ChannelSettings.h"
#include "IChannelRecorder.h"
#include "StepCoding.h"
#include "UnitCtrl.h"
#include "records/ClampCast.h"
#include "records/Clock.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/VqaRecords.h"
#include "records/ZorStep.h"

CChannel::CChannel(u32 device, u32 unit, u32 chl, u32 curRange, u32 voltRange, u32 curRange2, const u64* pNow,
                   const std::string& root, CUnitCtrl* pUnitCtrl)
    : m_nDevice(device), m_nUnit(unit), m_nChl(chl), m_nCurRange(curRange), m_nVoltRange(voltRange),
      m_nCurRange2(curRange2), m_nCurMultiplier(CStepCoding::CurMultiplier(curRange)), m_pNow(pNow),
      m_strRoot(root), m_pUnitCtrl(pUnitCtrl), m_pFiles(std::make_unique<CChannelFiles>())
{
    if (pUnitCtrl)
        for (CWatchedFlag* flag : {&m_bStartRequest, &m_bStartHeld, &m_bRunning, &m_bNeedResume, &m_bJumpPending,
                                   &m_bDynStep, &m_bStepCmdPending})
            flag->Watch(pUnitCtrl->FlagChanges());
    m_tStepStart = Now();
    m_tLastBak = Now();
    char name[64];
    // Unit and channel count from 0 here: device 1, unit 0, channel 3 gives "Chl_1_0_3.bak". Three
    // ten-digit numbers need 41 bytes with the terminator, so the buffer cannot cut the name.
    std::snprintf(name, sizeof(name), "Chl_%u_%u_%u.bak", device, unit, chl);
    m_strBakName = name;
    TakeSettings();
}

void CChannel::TakeSettings()
{
    TakeSettings(m_pUnitCtrl ? m_pUnitCtrl->GetChlSettings() : st_ChlSettings::FromSettingsFile());
}

void CChannel::TakeSettings(const st_ChlSettings& settings)
{
    m_bCycleSetting = settings.bCycle ? 1 : 0;
    m_bAccessDbMode = settings.bAccessDbMode ? 1 : 0;
    m_bEnableBakFile = settings.bEnableBakFile ? 1 : 0;
}

CChannel::~CChannel()
{
    FreeProgram();
}

// Clone and the destructor both come here. The pointers go back to null so that a second call
// deletes nothing twice and WorkingStep finds no program.
void CChannel::FreeProgram()
{
    delete m_pSteps;
    delete m_pProtect;
    delete m_pRecord;
    delete m_pStart;
    m_pSteps = nullptr;
    m_pProtect = nullptr;
    m_pRecord = nullptr;
    m_pStart = nullptr;
}

// ---------------------------------------------------------------- values

float CChannel::GetVoltage() const
{
    // A raw value of 16128 equals the full range: with a range of 5, a raw 8064 gives 2.5.
    return float(m_nRawVol.load()) / 16128.0f * float(m_nVoltRange);
}

float CChannel::GetCurrent() const
{
    // The second range counts only with a unit whose firmware number is above 4096 and whose range
    // flag is 1; in every other case the first current value and range apply.
    if (m_pUnitCtrl && m_pUnitCtrl->FirmwareVersion() > 4096 && m_pUnitCtrl->GetSecondRangeFlag() == 1)
        return float(m_nRawCur2.load()) / 16128.0f * float(m_nCurRange2);
    return float(m_nRawCur.load()) / 16128.0f * float(m_nCurRange);
}

i32 CChannel::GetIntVoltage() const
{
    // Fixed point with four decimals: 2.5 becomes 25000.
    return ClampCast<i32>(GetVoltage() * 10000.0f);
}

i32 CChannel::GetIntCurrent() const
{
    return ClampCast<i32>(GetCurrent() * float(m_nCurMultiplier));
}

u64 CChannel::UpdateStepTime()
{
    m_tStepElapsed = Now() - m_tStepStart;
    return m_tStepElapsed;
}

// Adds the newest current times the seconds since the last integration. With current 2, multiplier
// 10000, voltage 3.5 and 5 seconds, capacity grows by 100000 and energy by 350000.
i64 CChannel::UpdateCapacity()
{
    const i64 dt = static_cast<i64>(m_tStepElapsed - m_tLastIntegrate);
    // A second call at the same step time adds nothing, so a sample and a record may both ask for
    // the update. The signed difference also catches an elapsed time that lies before the last
    // integration.
    if (dt <= 0) return m_nCapacity;
    // The magnitude is used, so charge and discharge both make the sums grow.
    const double a = std::fabs(double(GetCurrent()) * double(m_nCurMultiplier));
    const float v = std::fabs(GetVoltage());
    // A clock that leapt far ahead must not wrap the sums.
    m_nCapacity = ClampCast<i64>(double(dt) * a + double(m_nCapacity));
    m_nEnergy = ClampCast<i64>(a * double(v) * double(dt) + double(m_nEnergy));
    m_tTestTime += static_cast<u64>(dt);
    m_tLastIntegrate = m_tStepElapsed;
    return m_nCapacity;
}

u32 CChannel::GetStepTime()
{
    // The accumulated part is the time the step ran before its clock was restarted; m_tStepElapsed
    // alone covers only the time since then.
    HALVIK::CLockGuard guard(m_lock);
    return static_cast<u32>(m_tStepAccum + m_tStepElapsed);
}

u32 CChannel::GetStepCount()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_nStepCount;
}

i64 CChannel::GetCapacityRaw()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_nCapacity;
}

i64 CChannel::GetEnergy()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_nEnergy;
}

double CChannel::GetCapacity()
{
    HALVIK::CLockGuard guard(m_lock);
    // The raw sum is scaled current times seconds: with multiplier 10000, a raw 72000000 is 20000
    // after the division by 3600 and 2.0 in the end.
    return double(static_cast<u64>(m_nCapacity)) / 3600.0 / double(m_nCurMultiplier);
}

u64 CChannel::GetStopTime()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_tStopTime;
}

u32 CChannel::GetCommErrors()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_nCommErrors;
}

void CChannel::GetCycleStack(u32* pCycleCount, u32 pairs[20]) const
{
    HALVIK::CLockGuard guard(m_lock);
    *pCycleCount = m_nCycleCount;
    // Exactly ten pairs are filled, with zeros after the last level: three levels use pairs[0] to
    // pairs[5]. Levels beyond the tenth are not copied.
    for (size_t i = 0; i < 10; ++i) {
        const bool has = i < m_vCycleStack.size();
        pairs[2 * i] = has ? m_vCycleStack[i].first : 0;
        pairs[2 * i + 1] = has ? m_vCycleStack[i].second : 0;
    }
}

st_Step* CChannel::StepAt(i64 index) const
{
    // The index is tested while still signed; cast first, a negative one would become a huge
    // position. Callers get null without a program or outside it and must check for that.
    if (!m_pSteps || index < 0 || index >= StepCountInList()) return nullptr;
    return m_pSteps->At(static_cast<size_t>(index));
}

st_Step* CChannel::WorkingStep() const
{
    return StepAt(m_nWorkingStepID.load());
}

i32 CChannel::StepCountInList() const
{
    return m_pSteps ? static_cast<i32>(m_pSteps->Count()) : 0;
}

u8 CChannel::GetWorkingStepNo()
{
    HALVIK::CLockGuard guard(m_lock);
    const st_Step* step = WorkingStep();
    return step ? static_cast<u8>(step->nStepNo) : 0;
}

// ---------------------------------------------------------------- samples

void CChannel::UpdateSample(u8 unitAddress, u8 workMask, u8 disableMask, const i32* pCur, const i32* pVol,
                            const i32* pCur2)
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_bRunning) return;
    // The two masks count their bits from opposite ends: channel 2 is 0x04 in disableMask but 0x20
    // in workMask.
    const bool working = unitAddress == m_nUnit && !(disableMask & (1u << m_nChl)) && (workMask & (0x80u >> m_nChl));
    if (m_bNeedResume || m_bJumpPending) {
        // A resume or a jump not yet acknowledged: the unit runs on with what
        // it had, under the protection limits.
        if (m_bStepCmdPending && working) KeepPendingSample(pCur, pVol, pCur2);
        return;
    }
    if (unitAddress != m_nUnit) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::UpdateSample(%u,%u): UnitID Error\r\n", m_nUnit + 1,
                                      m_nChl + 1);
        return;
    }
    // Kept before the test below, so that GetDisableMask also tells of a channel whose sample is
    // refused.
    m_nDisableMask = disableMask;
    if (disableMask & (1u << m_nChl)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::UpdateSample(%u,%u): Channel Unable nChlEnable=%02X\r\n",
                                      m_nUnit + 1, m_nChl + 1, disableMask);
        return;
    }
    if (!(workMask & (0x80u >> m_nChl))) {
        CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::UpdateSample(Unit=%u,ChlID=%u): Channel Close,Need Restart!",
                                      m_nUnit + 1, m_nChl + 1);
        // The unit reports the channel closed although its test runs, so a resume is asked for.
        // Clearing m_bStepSampled keeps OnTimer from writing records with old values meanwhile.
        m_bNeedResume = 1;
        m_bStepSampled = 0;
        m_bSampleValid = 0;
        return;
    }
    // Until the unit takes the new step it still runs the previous one: its
    // values are not the new step's, and its clock must not become the new
    // step's time; the protection limits still hold for them.
    if (m_bStepCmdPending) {
        KeepPendingSample(pCur, pVol, pCur2);
        return;
    }
    // The raw values must be stored first: GetIntVoltage, GetIntCurrent and the sums below all
    // read them.
    m_nRawCur = *pCur;
    m_nRawVol = *pVol;
    m_nRawCur2 = *pCur2;
    const i32 vi = GetIntVoltage();
    if (vi > m_nMaxVol) m_nMaxVol = vi;
    // Also after a gap before the step's first sample (a failed sample, a
    // resume): the step's first record and its statistics start here.
    if (m_bFirstRecord) {
        m_nRecVol = vi;
        m_nRecCur = GetIntCurrent();
        WriteFirstRecordIfDue();
    }
    m_bNeedResume = 0;
    m_bSampleValid = 1;
    m_bStepSampled = 1;
    // The order matters: UpdateCapacity integrates up to the step time set here.
    UpdateStepTime();
    UpdateCapacity();
}

// Takes over the values alone: step clock, sums and records stay as they are, since they belong to
// a step the unit does not run yet.
void CChannel::KeepPendingSample(const i32* pCur, const i32* pVol, const i32* pCur2)
{
    m_nRawCur = *pCur;
    m_nRawVol = *pVol;
    m_nRawCur2 = *pCur2;
    m_bPendingSampled = 1;
}

bool CChannel::Clone(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                     const st_Start& start)
{
    HALVIK::CLockGuard guard(m_lock);
    try {
        // Objects from an earlier program are reused and overwritten. When memory runs out the
        // whole program is freed, so the channel never holds part of one.
        if (!m_pSteps) m_pSteps = new CStepList;
        if (!m_pProtect) m_pProtect = new st_Protect();
        if (!m_pRecord) m_pRecord = new st_Record();
        if (!m_pStart) m_pStart = new st_Start();
        *m_pSteps = steps;
    } catch (const std::bad_alloc&) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::Clone no Memory Error!");
        FreeProgram();
        return false;
    }
    *m_pProtect = protect;
    *m_pRecord = record;
    *m_pStart = start;
    return true;
}

void CChannel::OnStepAck()
{
    {
        HALVIK::CLockGuard guard(m_lock);
        m_bRunning = 1;
        // The step's time counts from the acknowledgement, not from the sending of the command.
        // m_tStepAccum and the sums are left alone, so a step that is carried on keeps what it
        // had.
        m_tStepStart = Now();
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        // Measured against m_tStepElapsed, so it has to return to 0 with it; a larger old value
        // would hold back the integration until the new step time had passed it.
        m_tLastIntegrate = 0;
        m_bNeedResume = 0;
        m_bStepSampled = 0;
        m_bFinished = 0;
        m_bProtectStop = 0;
        m_bUserStop = 0;
        m_bJumpPending = 0;
        m_bDynStep = 0;
        m_bSampleValid = 0;
        m_bStepCmdPending = 0;
        m_bPendingSampled = 0;
        m_nStepResends = 0;
        m_nCommErrors = 0;
        m_tLastFlush = 0;
        m_tLastBakFlush = 0;
        if (m_pRecorder) m_pRecorder->OnStepAck(*this);
    }
    // Runs after the guard's block has ended, so this function no longer holds the channel lock
    // while the unit saves.
    SaveUnitStatus();
}

void CChannel::OnStopAck()
{
    HALVIK::CLockGuard guard(m_lock);
    m_bStepSampled = 0;
    m_bJumpPending = 0;
    m_bRunning = 0;
    m_bNeedResume = 0;
    m_bStartRequest = 0;
    m_bSampleValid = 0;
    m_bStepCmdPending = 0;
    m_bPendingSampled = 0;
    m_nStepResends = 0;
    m_tStopTime = Now();
    // With a changed program waiting, the step will go on, so its time is moved to the
    // accumulator: 100 accumulated and 40 elapsed become 140 and 0, and GetStepTime still gives
    // 140.
    if (m_bDynStep && m_tStepElapsed > 0) {
        m_tStepAccum += m_tStepElapsed;
        // Must come before m_tStepElapsed is cleared, or the seconds since the last integration
        // would be lost from the sums.
        UpdateCapacity();
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        m_tLastIntegrate = 0;
    }
}

void CChannel::OnTimer()
{
    HALVIK::CLockGuard guard(m_lock);
    // While m_bFirstRecord is set no timed record is written, so the record at step time 0 stays
    // the step's first.
    const bool recording =
        !(m_bTimeGap || m_bNeedResume || m_bJumpPending || m_bFirstRecord || m_bDynStep) && m_bStepSampled;
    if (recording) {
        UpdateStepTime();
        if (TestRecordCondition()) AppendToVqaFile();
    }
    // Timed flushes, and the timed copy with the record just written; the
    // copies go on whether or not records fall due.
    if (m_pRecorder) m_pRecorder->OnTimer(*this);
}

// ---------------------------------------------------------------- coding

i64 CChannel::VoltageToCode(i32 v) const
{
    return CStepCoding::VoltageToCode(v, m_nVoltRange);
}

i64 CChannel::CurrentToCode(i32 i) const
{
    return CStepCoding::CurrentToCode(i, m_nCurRange, m_nCurMultiplier);
}

i64 CChannel::PowerToCode(u32 p) const
{
    return CStepCoding::PowerToCode(p, m_nCurRange, m_nCurMultiplier, m_nVoltRange);
}

i64 CChannel::ResistanceToCode(u32 r) const
{
    return CStepCoding::ResistanceToCode(r, m_nCurRange, m_nVoltRange);
}

i64 CChannel::StepValueToCode(u8 stepType, u32 value) const
{
    // The step type decides which quantity the value is. For CC_CV_CHG this is the current, and
    // StepValue2ToCode codes the voltage; rest and end values are not scaled by a range.
    switch (stepType) {
    case ZorStep::stChargeCurrent:
    case ZorStep::stDischargeCurrent:
    case ZorStep::CC_CV_CHG: return CurrentToCode(static_cast<i32>(value));
    case ZorStep::stChargeVoltage: return VoltageToCode(static_cast<i32>(value));
    case ZorStep::stCP_DChg: return PowerToCode(value);
    case ZorStep::stCR_DChg: return ResistanceToCode(value);
    case ZorStep::stRest:
    case ZorStep::stEnd: return value & 0xFFFF;
    default: return 0;
    }
}

i64 CChannel::StepValue2ToCode(u8 stepType, u32 value) const
{
    return stepType == ZorStep::CC_CV_CHG ? VoltageToCode(static_cast<i32>(value)) : 0;
}

// ---------------------------------------------------------------- recording

st_VqaData CChannel::DataRecord(u32 stepTime)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = m_nRecordIndex;
    // The count starts at 0 while records number cycles from 1.
    r.nCycle = m_nCycleCount + 1;
    if (const st_Step* step = WorkingStep()) {
        r.byStep = static_cast<u8>(step->nStepNo);
        r.byStepType = step->Type();
    }
    r.nStepTime = stepTime;
    r.nVoltage = GetIntVoltage();
    r.nCurrent = GetIntCurrent();
    // A step's first record (step time 0) carries capacity and energy 0.
    if (stepTime != 0) {
        UpdateCapacity();
        r.nCapacity = m_nCapacity;
        r.nEnergy = m_nEnergy;
    }
    r.nTime = static_cast<i64>(Clock::NowSeconds());
    return r;
}

void CChannel::AppendToVqaFile()
{
    const st_Step* step = WorkingStep();
    if (step && ZorStep::WritesNoRecord(step->nType)) return;
    const u32 t = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    // Noted even without a recorder.
    m_nLastRecStepTime = t;
    if (!m_pRecorder) return;
    m_pRecorder->AppendData(*this, DataRecord(t));
    // Advanced only after a record was handed over, so the numbers have no gaps; events carry the
    // index without advancing it.
    ++m_nRecordIndex;
}

void CChannel::AppendToVqaFile(u32 stepTime)
{
    const st_Step* step = WorkingStep();
    if (step && ZorStep::WritesNoRecord(step->nType)) return;
    if (!m_pRecorder) return;
    m_pRecorder->AppendData(*this, DataRecord(stepTime));
    ++m_nRecordIndex;
}

void CChannel::WriteFirstRecordIfDue()
{
    const st_Step* step = WorkingStep();
    // A step type that writes no record leaves m_bFirstRecord set.
    if (!m_bFirstRecord || (step && ZorStep::WritesNoRecord(step->nType))) return;
    // The captures belong to the working step, in any mode.
    m_nBest36 = m_nBest34 = kNoCapture;
    m_nTime36 = m_nTime34 = 0;
    m_nCap36 = m_nCap34 = 0;
    if (m_pRecorder) {
        m_pRecorder->AppendStepStart(*this, DataRecord(0));
        ++m_nRecordIndex;
    }
    // Cleared without a recorder too, so that later samples of the step do not reset the captures
    // again.
    m_bFirstRecord = 0;
}

st_VqaData CChannel::EventRecord(u32 eventCode)
{
    st_VqaData r{};
    r.byKind = Vqa::kLogRecord;
    // The index the next data record will carry.
    r.nRecordIndex = m_nRecordIndex;
    // Log records share the layout of data records: the step time field holds the event code, and
    // the capacity field below holds the time.
    r.nStepTime = eventCode;
    r.nVoltage = GetIntVoltage();
    r.nCurrent = GetIntCurrent();
    const i64 now = static_cast<i64>(Clock::NowSeconds());
    r.nCapacity = now;
    r.nEnergy = m_nEnergy;
    r.nTime = now;
    return r;
}

// The filter is a range of codes, so it depends on their numeric order. Unit 0, channel 3 is
// reported as unit 1, channel 4.
void CChannel::ReportEvent(u32 eventCode, i64 time)
{
    // What happens to a test (start, stop, finish, jump...) is also an event
    // of the station, so the operator reads it in the event pane; channel
    // communication errors are left to the line, which reports them once
    // every eleven failures.
    if (eventCode >= evFinish && eventCode <= evRestart)
        CEventLog::Instance().AddMessage(eventCode, static_cast<int>(m_nDevice), static_cast<int>(GetUnit() + 1),
                                         static_cast<int>(GetChl() + 1), static_cast<u64>(time));
}

void CChannel::AppendEvent(u32 eventCode)
{
    // Without a recorder the event reaches neither the data file nor the station's event log.
    if (!m_pRecorder) return;
    const st_VqaData r = EventRecord(eventCode);
    m_pRecorder->AppendEvent(*this, r);
    // Passes on the record's own time, so that file and event log agree on the instant.
    ReportEvent(eventCode, r.nTime);
}

void CChannel::AppendStartRecord()
{
    if (!m_pRecorder) return;
    const st_VqaData r = EventRecord(evStartOk);
    m_pRecorder->AppendStart(*this, r);
    ReportEvent(evStartOk, r.nTime);
}

bool CChannel::HasDataFile()
{
    return m_pRecorder && m_pRecorder->HasDataFile(*this);
}

void CChannel::SaveUnitStatus()
{
    if (m_pUnitCtrl) m_pUnitCtrl->SaveStatus();
}

void CChannel::DbStepEnd(i32 vol, i32 cur)
{
    if (m_bAccessDbMode && m_pRecorder) m_pRecorder->DbStepEnd(*this, vol, cur);
}

void CChannel::DbSetEndTime()
{
    if (m_bAccessDbMode && m_pRecorder) m_pRecorder->DbSetEndTime(*this);
}
