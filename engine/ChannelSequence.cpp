// The step engine of a channel: what follows a sample cycle, the move from
// one step to the next through cycle, end and pause steps, and the stop of a
// channel whose start request was withdrawn.
#include "Channel.h"
#include "IChannelRecorder.h"
#include "IUnitCommandLink.h"
#include "StepCoding.h"
#include "records/EventCode.h"
#include "records/LogFile.h"
#include "records/ZorStep.h"

bool CChannel::SendStep(IUnitCommandLink& link, int unitIndex, int chl, const st_Step& step)
{
    const u8 type = static_cast<u8>(step.nType);
    const u8 command = CStepCoding::CommandOf(type);
    if (command == 0 || command == CUnitProtocol::kCmdStop) return link.SendStepCommand(unitIndex, chl, type, 0, 0);
    const i64 code2 = StepValue2ToCode(type, type == ZorStep::CC_CV_CHG ? step.nVoltage : 0);
    const i64 code1 = type == ZorStep::stRest ? 0 : StepValueToCode(type, step.GetSetValue());
    if (!CStepCoding::IsSendable(code1) || !CStepCoding::IsSendable(code2)) {
        // Cut to 16 bits the code would drive the unit to another value.
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CChannel::SendStepCommand(Unit=%u,ChlID=%u) Step %u Code=%lld,%lld Out Of Range Error!",
                                      m_nUnit + 1, m_nChl + 1, step.nStepNo, static_cast<long long>(code1),
                                      static_cast<long long>(code2));
        ProtectionStop(link, unitIndex, chl);
        return true;
    }
    if (!m_bStepCmdPending) {
        m_nStepResends = 0;
    } else if (++m_nStepResends > kStepCommandResends) {
        // A unit that never acknowledges the step (one that does not take it,
        // or one gone silent) would otherwise be asked without end while it
        // runs on unwatched.
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CChannel::SendStepCommand(Unit=%u,ChlID=%u) Step %u No Ack After %d Resends, "
                                      "Protect Stop!",
                                      m_nUnit + 1, m_nChl + 1, step.nStepNo, kStepCommandResends);
        ProtectionStop(link, unitIndex, chl);
        return true;
    }
    m_bStepCmdPending = 1;
    return link.SendStepCommand(unitIndex, chl, type, static_cast<u16>(code1), static_cast<u16>(code2));
}

void CChannel::ProtectionStop(IUnitCommandLink& link, int unitIndex, int chl)
{
    m_bProtectStop = 1;
    m_bStepCmdPending = 0;
    Stop(false);
    link.SendStop(unitIndex, chl);
    AppendEvent(evSafetyStop);
}

bool CChannel::TestPendingSafety(IUnitCommandLink& link, int unitIndex, int chl)
{
    if (!m_bPendingSampled) return false;
    m_bPendingSampled = 0;
    if (!TestSafeCondition()) return false;
    // No record: the values are those of what the unit ran before, not of the
    // step the channel is waiting to start.
    ProtectionStop(link, unitIndex, chl);
    return true;
}

void CChannel::PauseAt(IUnitCommandLink& link, int unitIndex, int chl)
{
    Stop(true);
    link.SendStop(unitIndex, chl);
}

void CChannel::MarkFinished()
{
    m_bFinished = 1;
    AppendEvent(evFinish);
    if (m_pStart && m_pStart->bBakAtFinish && m_pRecorder) m_pRecorder->CopyToBackupFolder(*this);
    DbSetEndTime();
}

bool CChannel::NextStep(IUnitCommandLink& link, int unitIndex, int chl)
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_bRunning) return false;
    // The protection limits hold for the whole test, also while the unit has
    // not yet taken the step it was sent.
    if (m_bStepCmdPending) return TestPendingSafety(link, unitIndex, chl);
    if (m_bJumpPending || m_bNeedResume || !m_bStepSampled) return false;

    if (const char* missing = MissingForRun()) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::NextStep() %s = NULL Error! UnitID=%u,ChlID=%u!", missing,
                                      m_nUnit + 1, m_nChl + 1);
        Stop(false);
        link.SendStop(unitIndex, chl);
        AppendEvent(evSafetyStop);
        return true;
    }

    if (TestSafeCondition()) {
        m_bProtectStop = 1;
        AppendToVqaFile();
        Stop(false);
        link.SendStop(unitIndex, chl);
        AppendEvent(evSafetyStop);
        return true;
    }

    u8 finalRecord = 1;
    if (TestStepCondition(&finalRecord)) {
        const u32 t = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
        if (m_tStepElapsed > m_tLastRecord) {
            if (finalRecord) {
                WriteFirstRecordIfDue();
                AppendToVqaFile();
            }
        } else if (t < 5) {
            // Keeps the closing record of a very short step apart in time from
            // the record written in the same second.
            WriteFirstRecordIfDue();
            AppendToVqaFile(t + 1);
        } else if (finalRecord) {
            AppendToVqaFile();
        }
        DbStepEnd(GetIntVoltage(), GetIntCurrent());
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        m_tStepAccum = 0;
        m_tLastIntegrate = 0;
        m_bStepSampled = 0;
        m_nCommErrors = 0;
        GoNextStep(link, unitIndex, chl);
        return true;
    }

    if (TestRecordCondition()) {
        WriteFirstRecordIfDue();
        AppendToVqaFile();
    }
    return false;
}

bool CChannel::PassCycle(const st_Step& cycle)
{
    const u32 stepNo = cycle.nStepNo;
    const u32 passes = cycle.nTime;
    const u32 returnTo = cycle.nCurrent;
    if (returnTo < 1 || returnTo > static_cast<u32>(StepCountInList())) return false;

    if (m_vCycleStack.empty()) {
        m_vCycleStack.emplace_back(stepNo, m_nCycleCount.load());
    } else {
        m_vCycleStack.back().second = m_nCycleCount;
        if (m_vCycleStack.back().first != stepNo) {
            m_nCycleCount = 0;
            m_vCycleStack.emplace_back(stepNo, 0);
        }
    }
    // With the setting off the passes count the first run too; a count of 0
    // repeats nothing either way.
    const u32 limit = m_bCycleSetting ? passes : (passes == 0 ? 0 : passes - 1);
    if (m_nCycleCount < limit) {
        ++m_nCycleCount;
        m_nWorkingStepID = static_cast<i32>(returnTo) - 1;
        return true;
    }
    if (!m_vCycleStack.empty()) m_vCycleStack.pop_back();
    ++m_nWorkingStepID;
    ++m_nStepCount;
    m_nCycleCount = m_vCycleStack.empty() ? 0 : m_vCycleStack.back().second;
    return true;
}

void CChannel::GoNextStep(IUnitCommandLink& link, int unitIndex, int chl)
{
    const i32 previous = m_nWorkingStepID;
    const st_Step* step = WorkingStep();
    if (!step) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::GoNextStep pStep = NULL!");
        ProtectionStop(link, unitIndex, chl);
        return;
    }
    if (step->nType == ZorStep::stEnd) {
        SendStep(link, unitIndex, chl, *step);
        MarkFinished();
        return;
    }
    if (step->nType != ZorStep::stCycle) {
        ++m_nWorkingStepID;
        ++m_nStepCount;
    }
    const i32 count = StepCountInList();
    // Leaving the unit on a step the program does not hold would run it
    // unchecked: every way out of the program stops the channel instead.
    auto outOfProgram = [&]() {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::GoNextStep m_nWorkingStepID=%d >= %d Error!",
                                      m_nWorkingStepID.load(), count);
        m_nWorkingStepID = previous;
        ProtectionStop(link, unitIndex, chl);
    };
    if (m_nWorkingStepID >= count) {
        outOfProgram();
        return;
    }

    m_tStepAccum = 0;
    m_tStepElapsed = 0;
    m_tLastIntegrate = 0;
    // A gap in the samples of the step before is none of this step's: its
    // first record is written at its own first sample.
    m_bTimeGap = 0;
    m_bFirstRecord = 1;
    m_bStepSampled = 0;
    m_nCapacity = 0;
    m_nEnergy = 0;
    m_nMaxVol = 0;
    m_nLastRecStepTime = 0;

    // Cycles following one another, or returning onto a cycle, resolve here.
    // Each pass either moves on or counts up, so a sound program ends; a
    // program whose cycles return into one another without end is stopped.
    const int maxPasses = 65536;
    for (int pass = 0;; ++pass) {
        step = WorkingStep();
        if (!step) {
            outOfProgram();
            return;
        }
        if (step->nType == ZorStep::stPause) {
            PauseAt(link, unitIndex, chl);
            return;
        }
        if (step->nType != ZorStep::stCycle) break;
        if (pass >= maxPasses || m_vCycleStack.size() > static_cast<size_t>(count) || !PassCycle(*step)) {
            outOfProgram();
            return;
        }
    }
    if (step->nType == ZorStep::stEnd) MarkFinished();
    SendStep(link, unitIndex, chl, *step);
    DbSetEndTime();
}

bool CChannel::CheckStopRequest(IUnitCommandLink& link, int unitIndex, int chl)
{
    if (!m_bRunning || m_bStartRequest) return false;
    link.SendStop(unitIndex, chl);
    return true;
}

bool CChannel::IsPauseStep()
{
    HALVIK::CLockGuard guard(m_lock);
    const st_Step* step = WorkingStep();
    // A display question: a channel without a working step is not paused, and
    // asking never changes how it runs.
    return step && step->nType == ZorStep::stPause;
}

u8 CChannel::GetWorkingStepType()
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_bRunning) return 0;
    if (!m_pSteps) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::GetWorkingStepType(Unit=%u,ChlID=%u) m_pSteps = NULL Error!",
                                      m_nUnit + 1, m_nChl + 1);
        return 0;
    }
    const st_Step* step = WorkingStep();
    if (!step) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::GetWorkingStepType(Unit=%u,ChlID=%u) pStep = NULL Error!",
                                      m_nUnit + 1, m_nChl + 1);
        return 0;
    }
    return static_cast<u8>(step->nType);
}
