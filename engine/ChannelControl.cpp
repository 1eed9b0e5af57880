// Start, resume and stop of a channel, the control pass that turns pending
// requests into unit commands, and the handling of failed samples.
#include "Channel.h"
#include "EventCode.h"
#include "ChannelRecorder.h"
#include "LogFile.h"
#include "UnitCommandLink.h"

void CChannel::Start(const std::string& /*unitFolder*/, const std::string& vqaFileName, const std::string& startTime,
                     const std::wstring& dbPath, const std::string& specCap)
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "CChannel::Start UnitID=%u,ChlID=%u!", m_nUnit + 1, m_nChl + 1);
    m_strVqaFileName = vqaFileName;
    m_strStartTime = startTime;
    m_strSpecCap = specCap;
    if (m_strVqaFileName.empty()) {
        log.WriteLog(LOG_ERROR, "CChannel::Start m_strVqaFileName.IsEmpty() Error UnitID=%u,ChlID=%u!", m_nUnit + 1,
                     m_nChl + 1);
        return;
    }
    m_bBakStepFile = 1;
    if (!m_pRecorder || !m_pRecorder->WriteStepFile(*this, false)) {
        log.WriteLog(LOG_ERROR, "CChannel::Start UnitID=%u,ChlID=%u WriteStepFile Error!", m_nUnit + 1, m_nChl + 1);
        return;
    }
    if (!m_pRecorder->CreateDataFiles(*this)) return;
    SaveUnitStatus();
    m_bStartRequest = 1;
    m_nWorkingStepID = 0;
    m_nStepCount = 0;
    m_bFirstRecord = 1;
    m_nRecordIndex = 1;
    m_tStepElapsed = 0;
    m_tStepAccum = 0;
    m_nCapacity = 0;
    m_nEnergy = 0;
    m_nCommErrors = 0;
    m_nCycleCount = 0;
    m_vCycleStack.clear();
    m_nMaxVol = 0;
    m_tTestTime = 0;
    AppendEvent(evStartOk);
    m_wstrDbPath = dbPath;
}

bool CChannel::CanStartup(IUnitCommandLink& link, int unitIndex, int chl)
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    if (m_bNeedResume && m_bRunning) {
        m_tStepAccum += m_tStepElapsed;
        m_bTimeGap = 1;
        UpdateCapacity();
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        m_tLastIntegrate = 0;
        m_nLastRecStepTime = 0;
        if (!m_pSteps) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup m_pSteps = NULL Error! UnitID=%u,ChlID=%u!", m_nUnit + 1,
                         m_nChl + 1);
            m_bRunning = 0;
            m_bTimeGap = 0;
            m_bStartRequest = 0;
            return false;
        }
        const st_Step* step = WorkingStep();
        if (!step) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup pStep = NULL! m_nWorkingStepID = %d,UnitID=%u,ChlID=%u!",
                         m_nWorkingStepID.load(), m_nUnit + 1, m_nChl + 1);
            return false;
        }
        if (step->nType == 13) {
            GoNextStep(link, unitIndex, chl);
            return true;
        }
        SendStep(link, unitIndex, chl, *step);
        return true;
    }
    // A step command whose acknowledgement was lost: the unit may still run
    // the previous step, so the command goes out again.
    if (m_bStepCmdPending && m_bRunning && !m_bJumpPending) {
        const st_Step* step = WorkingStep();
        if (!step) {
            m_bStepCmdPending = 0;
            return false;
        }
        SendStep(link, unitIndex, chl, *step);
        return true;
    }
    if (m_bRunning) return false;
    if (m_bStartRequest) {
        const char* missing = !m_pSteps ? "m_pSteps"
                              : !m_pProtect ? "m_pProtect"
                              : !m_pRecord ? "m_pRecord"
                              : !m_pStart ? "m_pStart"
                              : !HasDataFile() ? "m_pFileVqa"
                                               : nullptr;
        if (missing) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup %s = NULL Error! UnitID=%u,ChlID=%u!", missing, m_nUnit + 1,
                         m_nChl + 1);
            m_bRunning = 0;
            m_bStartRequest = 0;
            m_bTimeGap = 0;
            return false;
        }
        m_bTimeGap = 0;
        m_nLastRecStepTime = 0;
        m_tLastBak = Now();
        m_nWorkingStepID = static_cast<i32>(m_pStart->nStartStep) - 1;
        m_nStepCount = 1;
        const st_Step* step = WorkingStep();
        if (!step) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup pStep = NULL Error!");
            m_nWorkingStepID = 0;
            m_bRunning = 0;
            m_bStartRequest = 0;
            m_bTimeGap = 0;
            return false;
        }
        if (step->nType == 13) {
            m_bFinished = 0;
            PauseAt(link, unitIndex, chl);
            return true;
        }
        if (step->nType == 5) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup run step = ZorStep::stCycle!");
            GoNextStep(link, unitIndex, chl);
            return true;
        }
        SendStep(link, unitIndex, chl, *step);
        return true;
    }
    return false;
}

void CChannel::Resume()
{
    HALVIK::CLockGuard guard(m_lock);
    m_bFirstRecord = 0;
    m_bProtectStop = 0;
    m_bUserStop = 0;
    m_tStepStart = Now();
    m_bNeedResume = 1;
    m_bTimeGap = 1;
    m_bStartRequest = 1;
    m_bRunning = 1;
    AppendEvent(evResume);
}

void CChannel::Stop(bool byUser)
{
    // The operator's stop comes from the window's thread while the line may
    // be writing this channel's records.
    HALVIK::CLockGuard guard(m_lock);
    CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::Stop() UnitID=%u,ChlID=%u!", m_nUnit + 1, m_nChl + 1);
    m_bStartRequest = 0;
    m_bUserStop = byUser ? 1 : 0;
    if (byUser) AppendEvent(evUserStop);
}

void CChannel::SampleCommError()
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    ++m_nCommErrors;
    const u64 now = Now();
    if (now > m_tLastCommLog + 4) {
        m_tLastCommLog = now;
        AppendEvent(evCommError);
        log.WriteLog(LOG_ERROR, "CChannel::SampleCommError(Unit=%u,ChlID=%u): Com Sample Error(%u)!", m_nUnit + 1,
                     m_nChl + 1, m_nCommErrors);
    }
    m_tStepAccum += m_tStepElapsed;
    UpdateCapacity();
    m_tStepElapsed = 0;
    m_tLastRecord = 0;
    m_tLastIntegrate = 0;
    m_bTimeGap = 1;
    m_tStepStart = now;
    if (m_nCommErrors > 40000) {
        AppendEvent(evCommError);
        log.WriteLog(LOG_ERROR, "CChannel::SampleCommError(Unit=%u,ChlID=%u): COM Error(%u), Stop Working!",
                     m_nUnit + 1, m_nChl + 1, m_nCommErrors);
        m_nCommErrors = 0;
        m_bRunning = 0;
        m_bStartRequest = 0;
        m_bTimeGap = 0;
        AppendEvent(evCommError);
        AppendEvent(evCommError);
        SaveUnitStatus();
    }
}
