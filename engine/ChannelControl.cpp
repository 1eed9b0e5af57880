// Start, restart, resume, jump, dynamic change and stop of a channel, the
// control pass that turns pending requests into unit commands, and the
// handling of failed samples.
#include <filesystem>
#include <new>

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "IChannelRecorder.h"
#include "IUnitCommandLink.h"
#include "ProgramCheck.h"
#include "RecordBatch.h"
#include "UnitConfigXml.h"
#include "UnitCtrl.h"
#include "records/ClampCast.h"
#include "records/Clock.h"
#include "records/EventCode.h"
#include "records/LogFile.h"
#include "records/StartTimeText.h"
#include "records/VqaResumeCheck.h"
#include "records/ZorStep.h"

namespace {

// Faults of the control pass, each logged once while it repeats.
enum ControlFault : u8 {
    cfNone = 0,
    cfResumeNoSteps,
    cfResumeNoStep,
    cfJumpNoSteps,
    cfJumpNoStep,
    cfDynMissing,
    cfStartMissing,
    cfStartNoStep,
};

} // namespace

bool CChannel::Start(const std::string& /*unitFolder*/, const std::string& vqaFileName, const std::string& startTime,
                     const std::wstring& dbPath, const std::string& specCap)
{
    const st_ChlSettings settings = m_pUnitCtrl ? m_pUnitCtrl->GetChlSettings() : st_ChlSettings::FromSettingsFile();
    if (!PrepareStart(vqaFileName, startTime, dbPath, specCap, settings)) return false;
    if (m_pUnitCtrl && !m_pUnitCtrl->SaveStatusDurably(static_cast<u8>(1u << m_nChl))) {
        CancelStart();
        return false;
    }
    ReleaseStart();
    return true;
}

bool CChannel::PrepareStart(const std::string& vqaFileName, const std::string& startTime, const std::wstring& dbPath,
                            const std::string& specCap, const st_ChlSettings& settings)
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "CChannel::Start UnitID=%u,ChlID=%u!", m_nUnit + 1, m_nChl + 1);
    m_BeforeStart = SBeforeStart{StatusRecord(), m_strVqaFileName, m_strStartTime, m_strSpecCap, m_wstrDbPath,
                                 m_strDbTable, m_bJumpPending, m_bDynStep, m_bFirstRecord, m_nMaxVol, m_nCommErrors};
    auto refuse = [this] {
        PutBackStartTexts();
        return false;
    };
    m_strVqaFileName = vqaFileName;
    m_strStartTime = startTime;
    // The name was made a moment ago: of the instants its text may name,
    // the latest up to now is this start.
    m_tTestStart = static_cast<i64>(CStartTimeText::ReadingUpTo(startTime, Clock::NowSeconds()));
    m_strSpecCap = specCap;
    // A program that cannot run gets no files and nothing is sent for it.
    if (m_pSteps && m_pStart) {
        if (const char* fault = CProgramCheck::Fault(*m_pSteps, *m_pStart)) {
            log.WriteLog(LOG_ERROR, "CChannel::Start UnitID=%u,ChlID=%u %s Error!", m_nUnit + 1, m_nChl + 1, fault);
            return refuse();
        }
    }
    if (m_strVqaFileName.empty()) {
        log.WriteLog(LOG_ERROR, "CChannel::Start m_strVqaFileName.IsEmpty() Error UnitID=%u,ChlID=%u!", m_nUnit + 1,
                     m_nChl + 1);
        return refuse();
    }
    // A new header over a file that holds a test would destroy that test.
    std::error_code ec;
    const auto existing = std::filesystem::file_size(m_strVqaFileName, ec);
    if (!ec && existing > 0) {
        log.WriteLog(LOG_ERROR, "CChannel::Start(UnitID=%u,ChlID=%u) %s is not empty, no new test is written into it!",
                     m_nUnit + 1, m_nChl + 1, m_strVqaFileName.c_str());
        return refuse();
    }
    // The files and the step engine of this test follow the settings as
    // they are now.
    TakeSettings(settings);
    // The unit's status save flushes the files of all its starts together.
    if (!m_pRecorder || !m_pRecorder->WriteStartStepFile(*this)) {
        log.WriteLog(LOG_ERROR, "CChannel::Start UnitID=%u,ChlID=%u WriteStepFile Error!", m_nUnit + 1, m_nChl + 1);
        return refuse();
    }
    if (!m_pRecorder->CreateDataFiles(*this)) {
        // The program of a test that never ran is not left for a restart.
        m_pRecorder->SettleStartStepFile(*this, false);
        return refuse();
    }
    m_bStartHeld = 1;
    m_bStartRequest = 1;
    // Requests of the test before do not carry over into this one.
    m_bJumpPending = 0;
    m_bDynStep = 0;
    m_nControlFault = cfNone;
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
    SetDbPath(dbPath);
    // Named before the unit's status tells of the start: a restart carries
    // the test on into this table.
    if (m_bAccessDbMode)
        SetDbTable(CUnitConfigXml::TableName(m_nDevice, static_cast<u8>(m_nUnit), static_cast<int>(m_nChl)));
    return true;
}

void CChannel::ReleaseStart()
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_bStartHeld) return;
    if (m_pRecorder) m_pRecorder->SettleStartStepFile(*this, true);
    AppendStartRecord();
    m_bStartHeld = 0;
}

void CChannel::CancelStart()
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_bStartHeld) return;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::Start UnitID=%u,ChlID=%u SaveStatus Error!", m_nUnit + 1,
                                  m_nChl + 1);
    m_bStartRequest = 0;
    m_bStartHeld = 0;
    if (m_pRecorder) {
        m_pRecorder->RemoveDataFiles(*this);
        m_pRecorder->SettleStartStepFile(*this, false);
    }
    // The channel shows its last test again, and the unit's next saves and
    // configuration hold that test, not the start.
    const SBeforeStart& before = m_BeforeStart;
    RestoreStatus(before.status);
    PutBackStartTexts();
    SetDbPath(before.wstrDbPath);
    SetDbTable(before.strDbTable);
    m_bJumpPending = before.bJumpPending;
    m_bDynStep = before.bDynStep;
    m_bFirstRecord = before.bFirstRecord;
    m_nMaxVol = before.nMaxVol;
    m_nCommErrors = before.nCommErrors;
    if (m_pUnitCtrl) m_pUnitCtrl->KeepStatusRecord(static_cast<int>(m_nChl), StatusRecord());
}

void CChannel::PutBackStartTexts()
{
    m_strVqaFileName = m_BeforeStart.strVqaFileName;
    m_strStartTime = m_BeforeStart.strStartTime;
    m_tTestStart = m_BeforeStart.status.nTestStart;
    m_strSpecCap = m_BeforeStart.strSpecCap;
}

CChannel::ERestartRefusal CChannel::ReStart(const std::string& /*unitFolder*/, const std::string& vqaFileName,
                                             const std::string& startTime)
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    const u32 unit = m_nUnit + 1;
    const u32 chl = m_nChl + 1;
    log.WriteLog(LOG_HIT, "CChannel::ReStart() UnitID=%u,ChlID=%u!", unit, chl);
    // The files are checked and reopened below: records a read step holds
    // for the channel go to them first.
    CRecordBatch::WriteHeldRecords(*this);
    m_nControlFault = cfNone;
    TakeSettings();

    // A unit keeps running the last step it was told after the station went
    // down; a test that cannot go on gets the stop command at the next
    // control pass instead of being left running unwatched.
    const bool carried = (m_bRunning && !m_bFinished && !m_bProtectStop && !m_bUserStop) ||
                         (m_bStartRequest && !m_bRunning);
    auto fail = [&](ERestartRefusal why) {
        m_bTimeGap = 0;
        m_bStartRequest = 0;
        m_bNeedResume = 0;
        return carried ? why : ERestartRefusal::None;
    };

    m_strVqaFileName = vqaFileName;
    if (!startTime.empty()) m_strStartTime = startTime;
    if (m_strVqaFileName.empty()) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart() m_strVqaFileName.IsEmpty() Error UnitID=%u,ChlID=%u!", unit, chl);
        return fail(ERestartRefusal::NoDataFile);
    }
    if (!m_pSteps) m_pSteps = new (std::nothrow) CStepList;
    if (!m_pProtect) m_pProtect = new (std::nothrow) st_Protect();
    if (!m_pRecord) m_pRecord = new (std::nothrow) st_Record();
    if (!m_pStart) m_pStart = new (std::nothrow) st_Start();
    const char* missing = !m_pSteps ? "m_pSteps"
                          : !m_pProtect ? "m_pProtect"
                          : !m_pRecord ? "m_pRecord"
                          : !m_pStart ? "m_pStart"
                                      : nullptr;
    if (missing) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart() %s No Memory Error UnitID=%u,ChlID=%u!", missing, unit, chl);
        return fail(ERestartRefusal::NoMemory);
    }
    if (!m_pRecorder || !m_pRecorder->ReadStepFile(*this, *m_pSteps, *m_pProtect, *m_pRecord, *m_pStart)) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart() UnitID=%u,ChlID=%u ReadStepFile Error!", unit, chl);
        return fail(ERestartRefusal::StepFile);
    }
    // A saved record whose CRC holds may still carry values no run makes;
    // nothing is written into the test's files for them.
    const bool resumes = m_bRunning && !m_bFinished && !m_bProtectStop && !m_bUserStop;
    if (resumes && (m_nWorkingStepID < 0 || m_nWorkingStepID >= StepCountInList())) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart(UnitID=%u,ChlID=%u) saved step %d is not in the program, stopped!",
                     unit, chl, m_nWorkingStepID.load());
        return fail(ERestartRefusal::SavedState);
    }
    // Records appended to a file without its header could never be read
    // back: such a file is rebuilt from its backup, else the test stops.
    char who[64];
    std::snprintf(who, sizeof(who), "CChannel::ReStart(UnitID=%u,ChlID=%u)", unit, chl);
    // The test's own backup, by the name file's start time, may stand in for
    // a data file destroyed beyond its header.
    CVqaResumeCheck::SOwner owner;
    owner.byComNo = static_cast<u8>(GetDevice());
    owner.byUnit = static_cast<u8>(unit);
    owner.byChannel = static_cast<u8>(chl);
    owner.startTime = m_strStartTime;
    u32 error = 0;
    if (!CVqaResumeCheck::Prepare(m_strVqaFileName, m_strRoot + "/sys/bak/" + m_strBakName, who,
                                  m_strStartTime.empty() ? nullptr : &owner, &error))
        return fail(ChlRecorder::IsDiskFull(error) ? ERestartRefusal::DiskFull : ERestartRefusal::DataFile);
    const auto tail = CVqaResumeCheck::ReadTail(m_strVqaFileName);
    const u32 nextInFile = tail ? tail->nNextIndex : 1;
    if (resumes && (m_nRecordIndex == 0 || (m_nRecordIndex > nextInFile &&
                                            m_nRecordIndex - nextInFile > kMaxRecordsAheadOfFile))) {
        log.WriteLog(LOG_ERROR,
                     "CChannel::ReStart(UnitID=%u,ChlID=%u) saved record index %u, the data file's next %u, stopped!",
                     unit, chl, m_nRecordIndex, nextInFile);
        return fail(ERestartRefusal::SavedState);
    }
    error = 0;
    if (!m_pRecorder->ReopenDataFiles(*this, &error)) {
        log.WriteLog(LOG_ERROR, "CChannel::ReStart(UnitID=%u,ChlID=%u) CreateFile Error !", unit, chl);
        return fail(ChlRecorder::IsDiskFull(error) ? ERestartRefusal::DiskFull : ERestartRefusal::OpenFiles);
    }

    // The status copy taken may be one save older than the file (the newer
    // copy was lost): the test never writes an index or a step time twice.
    // The working step's first record and statistics are due until the file
    // holds a record of the step.
    bool stepRecorded = false;
    if (tail) {
        if (tail->nNextIndex > m_nRecordIndex) m_nRecordIndex = tail->nNextIndex;
        const st_Step* step = WorkingStep();
        if (tail->lastData && step) {
            const st_VqaData& last = *tail->lastData;
            const u8 stepNo = last.byStep;
            const u32 cycle = last.nCycle;
            const u32 stepTime = last.nStepTime;
            stepRecorded = stepNo == static_cast<u8>(step->nStepNo) && cycle == m_nCycleCount + 1;
            if (stepRecorded && stepTime > m_tStepAccum) {
                m_tStepAccum = stepTime;
                m_nCapacity = last.nCapacity;
                m_nEnergy = last.nEnergy;
            }
        }
    }

    if (m_bAccessDbMode) m_pRecorder->DbRestartTest(*this);

    // A start whose status was saved but whose start record never reached
    // the data file: the unit was never told of it. It is released now,
    // with everything the release makes.
    if ((m_bStartRequest || m_bRunning) && !tail && CVqaResumeCheck::HoldsNoRecord(m_strVqaFileName))
        AppendStartRecord();

    m_bFirstRecord = stepRecorded ? 0 : 1;
    m_tStepStart = Now();
    m_tStepElapsed = 0;
    if (resumes) {
        m_bNeedResume = 1;
        m_bTimeGap = 1;
        AppendEvent(evResume);
    }
    return ERestartRefusal::None;
}

bool CChannel::StopUnknownTest()
{
    HALVIK::CLockGuard guard(m_lock);
    // A test this run already drives has its state here, not in the files.
    if (m_bRunning) return false;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::StopUnknownTest() UnitID=%u,ChlID=%u no saved state, stopped!",
                                  m_nUnit + 1, m_nChl + 1);
    m_bRunning = 1;
    m_bStartRequest = 0;
    m_bNeedResume = 0;
    m_bTimeGap = 0;
    return true;
}

const char* CChannel::MissingForRun()
{
    return !m_pSteps ? "m_pSteps"
           : !m_pProtect ? "m_pProtect"
           : !m_pRecord ? "m_pRecord"
           : !m_pStart ? "m_pStart"
           : !HasDataFile() ? "m_pFileVqa"
                            : nullptr;
}

bool CChannel::FirstControlFault(u8 fault)
{
    if (m_nControlFault == fault) return false;
    m_nControlFault = fault;
    return true;
}

bool CChannel::CanStartup(IUnitCommandLink& link, int unitIndex, int chl)
{
    HALVIK::CLockGuard guard(m_lock);
    const bool acted = ControlPass(link, unitIndex, chl);
    if (acted) m_nControlFault = cfNone;
    return acted;
}

bool CChannel::WantsControl() const
{
    if (m_bRunning.load())
        return !m_bStartRequest.load() || m_bNeedResume.load() || m_bJumpPending.load() || m_bStepCmdPending.load();
    return m_bDynStep.load() || (m_bStartRequest.load() && !m_bStartHeld.load());
}

bool CChannel::ControlPass(IUnitCommandLink& link, int unitIndex, int chl)
{
    CLogFile& log = CLogFile::Instance();
    const u32 unit = m_nUnit + 1;
    const u32 chlNo = m_nChl + 1;

    if (m_bNeedResume && m_bRunning) {
        m_tStepAccum += m_tStepElapsed;
        m_bTimeGap = 1;
        UpdateCapacity();
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        m_tLastIntegrate = 0;
        m_nLastRecStepTime = 0;
        if (!m_pSteps || !WorkingStep()) {
            if (!m_pSteps) {
                if (FirstControlFault(cfResumeNoSteps))
                    log.WriteLog(LOG_ERROR, "CChannel::CanStartup m_pSteps = NULL Error! UnitID=%u,ChlID=%u!", unit,
                                 chlNo);
            } else if (FirstControlFault(cfResumeNoStep)) {
                log.WriteLog(LOG_ERROR, "CChannel::CanStartup pStep = NULL! m_nWorkingStepID = %d,UnitID=%u,ChlID=%u!",
                             m_nWorkingStepID.load(), unit, chlNo);
            }
            // Nothing to resume: the unit may still run the step it had, so
            // it is told to stop (the stop request of the next pass).
            m_bNeedResume = 0;
            m_bTimeGap = 0;
            m_bStartRequest = 0;
            return false;
        }
        const st_Step* step = WorkingStep();
        if (step->nType == ZorStep::stPause) {
            GoNextStep(link, unitIndex, chl);
            return true;
        }
        SendStep(link, unitIndex, chl, *step);
        return true;
    }

    if (m_bJumpPending && m_bRunning) {
        m_bTimeGap = 0;
        m_bFirstRecord = 1;
        m_tStepAccum = 0;
        m_tStepElapsed = 0;
        m_tLastRecord = 0;
        m_tLastIntegrate = 0;
        m_nCapacity = 0;
        m_nEnergy = 0;
        m_nMaxVol = 0;
        m_nLastRecStepTime = 0;
        if (!m_pSteps) {
            if (FirstControlFault(cfJumpNoSteps))
                log.WriteLog(LOG_ERROR, "CChannel::CanStartup m_pSteps = NULL Error! UnitID=%u,ChlID=%u!", unit, chlNo);
            return false;
        }
        const st_Step* step = WorkingStep();
        if (!step) {
            if (FirstControlFault(cfJumpNoStep)) log.WriteLog(LOG_ERROR, "CChannel::CanStartup pStep = NULL!");
            return false;
        }
        if (step->nType == ZorStep::stCycle) {
            GoNextStep(link, unitIndex, chl);
            return true;
        }
        ++m_nStepCount;
        SendStep(link, unitIndex, chl, *step);
        return true;
    }

    // A step command whose acknowledgement was lost: the unit may still run
    // the previous step, so the command goes out again.
    if (m_bStepCmdPending && m_bRunning) {
        const st_Step* step = WorkingStep();
        if (!step) {
            m_bStepCmdPending = 0;
            return false;
        }
        SendStep(link, unitIndex, chl, *step);
        return true;
    }

    if (m_bRunning) return false;

    if (m_bDynStep) {
        const char* missing = MissingForRun();
        if (missing) {
            if (FirstControlFault(cfDynMissing))
                log.WriteLog(LOG_ERROR, "CChannel::CanStartup %s = NULL Error! UnitID=%u,ChlID=%u!", missing, unit,
                             chlNo);
            return false;
        }
        log.WriteLog(LOG_HIT, "CChannel::CanStartup ReSet the Steps,UnitID=%u,ChlID=%u!", unit, chlNo);
        // Taken over once: a failed rewrite below must not make a new data
        // file at every pass.
        m_bDynStep = 0;
        if (!Clone(m_DynSteps, m_DynProtect, m_DynRecord, m_DynStart)) {
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup() m_bDynStep = true,  UnitID=%u,ChlID=%u Clone() Error!", unit,
                         chlNo);
            return false;
        }
        if (!m_pRecorder->WriteStepFile(*this, true))
            log.WriteLog(LOG_ERROR, "CChannel::CanStartup() m_bDynStep = true,  UnitID=%u,ChlID=%u WriteStepFile Error!",
                         unit, chlNo);
        if (!m_pRecorder->ModifyVqaSteps(*this))
            log.WriteLog(LOG_ERROR,
                         "CChannel::CanStartup() m_bDynStep = true,  UnitID=%u,ChlID=%u ModifyVqaSteps Error!", unit,
                         chlNo);
        m_DynSteps.Clear();
        Resume();
        return true;
    }

    if (m_bStartRequest && !m_bStartHeld) {
        const char* missing = MissingForRun();
        if (missing) {
            if (FirstControlFault(cfStartMissing))
                log.WriteLog(LOG_ERROR, "CChannel::CanStartup %s = NULL Error! UnitID=%u,ChlID=%u!", missing, unit,
                             chlNo);
            m_bRunning = 0;
            m_bStartRequest = 0;
            m_bTimeGap = 0;
            return false;
        }
        m_bTimeGap = 0;
        m_nLastRecStepTime = 0;
        m_tLastBak = Now();
        m_nWorkingStepID = ClampCast<i32>(i64(m_pStart->nStartStep) - 1); // a huge start step finds no step
        m_nStepCount = 1;
        const st_Step* step = WorkingStep();
        if (!step) {
            if (FirstControlFault(cfStartNoStep)) log.WriteLog(LOG_ERROR, "CChannel::CanStartup pStep = NULL Error!");
            m_nWorkingStepID = 0;
            m_bRunning = 0;
            m_bStartRequest = 0;
            m_bTimeGap = 0;
            return false;
        }
        if (step->nType == ZorStep::stPause) {
            m_bFinished = 0;
            PauseAt(link, unitIndex, chl);
            return true;
        }
        if (step->nType == ZorStep::stCycle) {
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
    // Called from the window's thread while the line may be writing this
    // channel's records.
    HALVIK::CLockGuard guard(m_lock);
    // A step stopped before its first sample still has its first record and
    // statistics due (m_bFirstRecord stays as it is).
    m_bProtectStop = 0;
    m_bUserStop = 0;
    m_tStepStart = Now();
    m_bNeedResume = 1;
    m_bTimeGap = 1;
    m_bStartRequest = 1;
    m_bRunning = 1;
    m_nControlFault = cfNone;
    AppendEvent(evResume);
}

void CChannel::JumpStep(i32 stepIndex)
{
    HALVIK::CLockGuard guard(m_lock);
    CLogFile& log = CLogFile::Instance();
    if (stepIndex < 0 || stepIndex >= StepCountInList()) {
        log.WriteLog(LOG_ERROR, "CChannel::JumpStep(Unit=%u,ChlID=%u)  Error!", m_nUnit + 1, m_nChl + 1);
        return;
    }
    if (stepIndex == m_nWorkingStepID) {
        log.WriteLog(LOG_ERROR, "CChannel::JumpStep(Unit=%u,ChlID=%u):  nStepIndex == m_nWorkingStepID Error!",
                     m_nUnit + 1, m_nChl + 1);
        return;
    }
    UpdateCapacity();
    m_tStepElapsed = 0;
    m_tLastRecord = 0;
    m_tLastIntegrate = 0;
    m_tStepAccum = 0;
    m_bTimeGap = 0;
    m_nWorkingStepID = stepIndex;
    m_bJumpPending = 1;
    m_nControlFault = cfNone;
    AppendEvent(evJump);
}

void CChannel::SetDynSteps(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                           const st_Start& start, const std::string& specCap)
{
    HALVIK::CLockGuard guard(m_lock);
    if (const char* fault = CProgramCheck::Fault(steps, start)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::SetDynSteps(Unit=%u,ChlID=%u) %s Error!", m_nUnit + 1,
                                      m_nChl + 1, fault);
        return;
    }
    try {
        m_DynSteps = steps;
    } catch (const std::bad_alloc&) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::SetDynSteps no Memory Error!");
        m_DynSteps.Clear();
        return;
    }
    m_DynProtect = protect;
    m_DynRecord = record;
    m_DynStart = start;
    m_strSpecCap = specCap;
    m_bDynStep = 1;
    m_nControlFault = cfNone;
    if (m_bRunning) {
        CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::Stop() UnitID=%u,ChlID=%u!", m_nUnit + 1, m_nChl + 1);
        m_bStartRequest = 0;
        m_bUserStop = 0;
    }
    AppendEvent(evStepReset);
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
    // Capacity and energy only up to the last sample; the step time up to
    // now, so a step without samples still ends on time. A step the unit has
    // not taken yet has no time of its own.
    UpdateCapacity();
    const bool stepTaken = !m_bStepCmdPending && !m_bJumpPending && now > m_tStepStart;
    m_tStepAccum += stepTaken ? now - m_tStepStart : m_tStepElapsed;
    m_tStepElapsed = 0;
    m_tLastRecord = 0;
    m_tLastIntegrate = 0;
    // A step without time of its own yet (its command still pending) has no
    // records to keep on a grid: its first sample still writes its first record.
    if (m_tStepAccum > 0) m_bTimeGap = 1;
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
