#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WatchedFlag.h"
#include "records/ChlStatus.h"
#include "records/CriticalSection.h"
#include "records/StepList.h"
#include "records/StepRecords.h"
#include "records/Types.h"

class CChannelFiles;
class CUnitCtrl;
class IChannelRecorder;
class IUnitCommandLink;
struct st_ChlSettings;
struct st_VqaData;

// The test engine of one charge/discharge channel of a unit: the program that
// runs on it, the values of its last sample, the clocks and accumulators of
// the working step, and its run state. The unit owns eight of them.
//
// The engine thread drives it (samples, step engine, control pass) under the
// line's engine lock; the operator window calls the commands and reads the
// display values. The channel lock serialises both sides; flags that are read
// without it are atomic.
class CChannel {
public:
    // Times a step command goes out again without its acknowledgement
    // before the channel is stopped by protection.
    static constexpr int kStepCommandResends = 10;
    // How far a saved record index may run ahead of the data file's records
    // at a restart: the file is flushed every two minutes and a channel
    // writes at most one record per 5 ms tick, so a power cut loses far
    // fewer. An index further ahead is no state a run saved.
    static constexpr u32 kMaxRecordsAheadOfFile = 1000000;

    CChannel(u32 device, u32 unit, u32 chl, u32 curRange, u32 voltRange, u32 curRange2, const u64* pNow,
             const std::string& root, CUnitCtrl* pUnitCtrl);
    virtual ~CChannel();
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    // The file and database side; not owned. Null keeps nothing.
    void SetRecorder(IChannelRecorder* pRecorder) { m_pRecorder = pRecorder; }
    // The open files of the channel's test, which the recorder works on
    // under the channel's lock.
    CChannelFiles& Files() const { return *m_pFiles; }

    // --- samples ---
    void UpdateSample(u8 unitAddress, u8 workMask, u8 disableMask, const i32* pCur, const i32* pVol,
                      const i32* pCur2);
    float GetVoltage() const;
    float GetCurrent() const;
    u64 UpdateStepTime();
    i64 UpdateCapacity();
    bool Clone(const CStepList& steps, const st_Protect& protect, const st_Record& record, const st_Start& start);
    void OnStepAck();
    void OnStopAck();
    // Every 5 ms tick of the line: a time-interval record falls due on the
    // tick, with the values of the last sample.
    void OnTimer();
    void GetCycleStack(u32* pCycleCount, u32 pairs[20]) const;
    // Rebuilds the cycle stack from the pairs with a non-zero step number.
    void SetCycleStack(u32 cycleCount, const u32 pairs[20]);

    // --- unit status (ChannelStatus.cpp) ---
    // No capture of the 3.6 V or 3.4 V point in the working step yet.
    static constexpr u32 kNoCapture = 2000;
    // The channel's record of its unit's status files; false, the record
    // untouched, while another thread holds the channel or a read step holds
    // records for its files (the record must never be ahead of them).
    bool TryFillStatus(st_ChlStatus& record) const;
    // The same, waiting for the channel.
    st_ChlStatus GetStatus() const;
    // Puts back a saved state after a restart of the program; the step
    // clock starts again at 0 with the saved step time accumulated.
    void RestoreStatus(const st_ChlStatus& record);

    // --- step command coding ---
    u32 GetCurMultiplier() const { return m_nCurMultiplier; }
    i64 StepValueToCode(u8 stepType, u32 value) const;
    i64 StepValue2ToCode(u8 stepType, u32 value) const;
    i64 VoltageToCode(i32 v) const;
    i64 CurrentToCode(i32 i) const;
    i64 PowerToCode(u32 p) const;
    i64 ResistanceToCode(u32 r) const;

    // --- conditions (the caller holds the channel lock) ---
    bool TestSafeCondition();
    bool TestStepCondition(u8* pFinalRecord);
    bool TestRecordCondition();

    // --- sequencing ---
    bool NextStep(IUnitCommandLink& link, int unitIndex, int chl);
    void GoNextStep(IUnitCommandLink& link, int unitIndex, int chl);
    bool CheckStopRequest(IUnitCommandLink& link, int unitIndex, int chl);
    bool IsPauseStep();
    u8 GetWorkingStepType();

    // --- start, resume and stop ---
    // True when the test was started: its step file, data file and backup
    // are written, the unit's status holding the start is on disk, and the
    // next control pass sends its first command. A start that fails removes
    // the files it made and sends nothing.
    bool Start(const std::string& unitFolder, const std::string& vqaFileName, const std::string& startTime,
               const std::wstring& dbPath, const std::string& specCap);
    // The start without the status save, for a unit that saves its status
    // once for many starts: true when the test is ready, its files written
    // (not yet flushed) and its start asked for but held back until
    // ReleaseStart or CancelStart, since the unit's status must tell of the
    // start before the unit is told.
    // `settings`: the station settings the test follows, read once for the
    // unit's starts.
    bool PrepareStart(const std::string& vqaFileName, const std::string& startTime, const std::wstring& dbPath,
                      const std::string& specCap, const st_ChlSettings& settings);
    // The unit's status holding the start is on disk: the start record is
    // written and the next control pass sends the first command.
    void ReleaseStart();
    // The unit's status could not be saved: the start is dropped, the files
    // it made are removed and those it replaced put back, and the channel is
    // again as it was before (its last test's state, data file and database
    // names).
    void CancelStart();
    // Why a restart did not carry on a test the saved state gives as running
    // (or as asked to start); None when it did, or there was none.
    enum class ERestartRefusal : u8 { None, NoDataFile, NoMemory, StepFile, SavedState, DataFile, DiskFull, OpenFiles };
    // After a restart of the program, with the saved state put back: reopens
    // the program and the data files; a test that was running is resumed by
    // the next control pass. `startTime` is the test's start time as the
    // unit's name file gives it ("" when unknown). A test that cannot go on
    // gets the stop at the next control pass; the caller tells the operator.
    ERestartRefusal ReStart(const std::string& unitFolder, const std::string& vqaFileName,
                            const std::string& startTime = {});
    // After a restart of the program that found no saved state for a test
    // the unit may still be running: the next control pass sends the stop,
    // as it does for a test that cannot be reopened. False, nothing changed,
    // for a channel that already runs a test of this run.
    bool StopUnknownTest();
    bool CanStartup(IUnitCommandLink& link, int unitIndex, int chl);
    void Resume();
    // Moves the test to another step (0-based) of its program.
    void JumpStep(i32 stepIndex);
    // A new program for the test: taken over at the next control pass after
    // the channel stopped, and resumed at the working step's index.
    void SetDynSteps(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                     const st_Start& start, const std::string& specCap);
    void Stop(bool byUser);
    void SampleCommError();
    bool IsJumpPending() const { return m_bJumpPending.load(); }
    bool IsDynStepPending() const { return m_bDynStep.load(); }

    // --- display and status values ---
    bool IsRunning() const { return m_bRunning.load(); }
    // The control walk has something to do for this channel (a stop, a
    // start, a resume, a jump, a changed program or a command to send again);
    // read without the channel's lock, so the walk passes over the others.
    bool WantsControl() const;
    bool IsFinished() const { return m_bFinished.load(); }
    bool IsProtectStop() const { return m_bProtectStop.load(); }
    bool IsUserStop() const { return m_bUserStop.load(); }
    bool IsStartRequested() const { return m_bStartRequest.load(); }
    bool IsNeedResume() const { return m_bNeedResume.load(); }
    bool IsStepCommandPending() const { return m_bStepCmdPending.load(); }
    i32 GetWorkingStepID() const { return m_nWorkingStepID.load(); }
    u32 GetCycleCount() const { return m_nCycleCount.load(); }
    u32 GetStepCount();
    u32 GetStepTime();
    i64 GetCapacityRaw();
    i64 GetEnergy();
    double GetCapacity();
    u64 GetStopTime();
    i32 GetIntVoltage() const;
    i32 GetIntCurrent() const;
    u32 GetCommErrors();
    u32 GetRecordIndex() const { return m_nRecordIndex; }
    u32 GetDisableMask() const { return m_nDisableMask.load(); }
    // Working step number and type as a record carries them (0 without one).
    u8 GetWorkingStepNo();
    u32 GetUnit() const { return m_nUnit; }
    u32 GetChl() const { return m_nChl; }
    u32 GetDevice() const { return m_nDevice; }
    const std::string& GetVqaFileName() const { return m_strVqaFileName; }
    // A dynamic change moves the test into a new data file.
    void SetVqaFileName(const std::string& path) { m_strVqaFileName = path; }
    const std::string& GetSpecCap() const { return m_strSpecCap; }
    u32 GetCurRange() const { return m_nCurRange; }
    u32 GetVoltRange() const { return m_nVoltRange; }
    // ENABLEBAKFILE_SETTING as the test found it when it started.
    bool IsBakFileEnabled() const { return m_bEnableBakFile != 0; }
    CUnitCtrl* GetUnitCtrl() const { return m_pUnitCtrl; }
    const std::string& GetStartTime() const { return m_strStartTime; }
    // The instant the start time text names for this test; 0 when not known.
    i64 GetTestStart() const { return m_tTestStart; }
    const std::string& GetRoot() const { return m_strRoot; }
    const std::string& GetBakName() const { return m_strBakName; }
    const CStepList* GetSteps() const { return m_pSteps; }
    const st_Protect* GetProtect() const { return m_pProtect; }
    const st_Record* GetRecord() const { return m_pRecord; }
    const st_Start* GetStartRecord() const { return m_pStart; }
    HALVIK::CCriticalSection& Lock() { return m_lock; }

    // --- copies to the operator's backup folder (ChannelBackup.cpp) ---
    // The target of the timed and end copies; empty when the test makes
    // neither or there is no test.
    std::string GetBakSetPath() const;
    // The backup settings of `settings` replace those of the running test
    // and go into its step file, so that a restart keeps them.
    void SetBakSetting(const st_Start& settings);
    // Takes over the backup file of another channel whose test moves here,
    // and appends to it from now on. True without a backup file.
    bool CopyChlBakFile(const std::string& source);

    // --- database mode ---
    // ACCESSDBMODE_SETTING as the test found it when it started.
    bool IsAccessDbMode() const { return m_bAccessDbMode != 0; }
    // Seconds the test has run, over all its steps.
    u64 GetTestTime() const { return m_tTestTime; }
    // The point of the working step closest to 3.6 V or 3.4 V: its distance
    // (kNoCapture: none yet), step time and raw capacity.
    struct SVoltCapture {
        u32 nBest;
        u32 nTime;
        i64 nCap;
    };
    SVoltCapture GetCapture36() const { return {m_nBest36, m_nTime36, m_nCap36}; }
    SVoltCapture GetCapture34() const { return {m_nBest34, m_nTime34, m_nCap34}; }

    // --- the test's database file and data table (ChannelDbNames.cpp) ---
    // Read under a lock of their own, so that the unit's configuration save
    // never waits for a channel another thread works on.
    void SetDbPath(const std::wstring& path);
    std::wstring GetDbPath() const;
    void SetDbTable(const std::string& table);
    std::string GetDbTable() const;


private:
    // The line's clock is written by its tick and read here from the line's
    // and the window's threads.
    u64 Now() const
    {
        return m_pNow ? std::atomic_ref<u64>(*const_cast<u64*>(m_pNow)).load(std::memory_order_relaxed) : 0;
    }
    st_Step* WorkingStep() const;
    st_Step* StepAt(i64 index) const;
    i32 StepCountInList() const;
    void FreeProgram();
    // The values of a sample taken while a step command is pending.
    void KeepPendingSample(const i32* pCur, const i32* pVol, const i32* pCur2);

    // Sends a step's command with its codes; a code the unit cannot take is
    // never sent cut to 16 bits: the channel is stopped instead.
    bool SendStep(IUnitCommandLink& link, int unitIndex, int chl, const st_Step& step);
    // Stops the channel for a fault of the program or a limit: stop command,
    // event record 5.
    void ProtectionStop(IUnitCommandLink& link, int unitIndex, int chl);
    // The step walk while a step command is pending: the protection limits
    // on the last sample; true when they stopped the channel.
    bool TestPendingSafety(IUnitCommandLink& link, int unitIndex, int chl);
    void PauseAt(IUnitCommandLink& link, int unitIndex, int chl);
    void MarkFinished();
    // One pass of a cycle step; false when its return step is outside the program.
    bool PassCycle(const st_Step& cycle);

    // A fault of the control pass that repeats at every pass is logged only
    // the first time: true when `fault` was not the last one logged.
    bool FirstControlFault(u8 fault);
    // The cases of CanStartup, under the channel lock.
    bool ControlPass(IUnitCommandLink& link, int unitIndex, int chl);
    // Takes the station settings from the unit (without a unit, from the
    // settings file) for the test that starts now.
    void TakeSettings();
    void TakeSettings(const st_ChlSettings& settings);
    // The name of the first record of the running program the channel lacks
    // (the data file counts as one), or null when none is missing.
    const char* MissingForRun();

    // The channel's record of the unit's status; the caller holds the lock.
    st_ChlStatus StatusRecord() const;
    // Puts back the data file, start time and specific capacity texts a start
    // replaced.
    void PutBackStartTexts();

    // Records: the channel fills each one and hands it to the recorder.
    // A data record of the working step at `stepTime`; except at step time 0
    // (capacity and energy 0) its capacity and energy are brought up to date.
    st_VqaData DataRecord(u32 stepTime);
    void AppendToVqaFile();
    void AppendToVqaFile(u32 stepTime);
    // The record at step time 0 of the working step and the step's
    // statistics, when still due: once per step, whatever path writes it.
    void WriteFirstRecordIfDue();
    st_VqaData EventRecord(u32 eventCode);
    // The event of the test in the station's event log.
    void ReportEvent(u32 eventCode, i64 time);
    void AppendEvent(u32 eventCode);
    // The test's start record (event 8), with its database rows.
    void AppendStartRecord();
    bool HasDataFile();
    void SaveUnitStatus();
    void DbStepEnd(i32 vol, i32 cur);
    void DbSetEndTime();
    // The 3.6 V and 3.4 V captures of the working step (ChannelDbCapture.cpp).
    void TrackCap36(i32 vi);
    void TrackCap34(i32 vi);
    void TrackCapture(i32 vi, i32 point, u32& best, u32& time, i64& capacity);

    // identity
    u32 m_nDevice;
    u32 m_nUnit;
    u32 m_nChl;
    u32 m_nCurRange;
    u32 m_nVoltRange;
    u32 m_nCurRange2;
    u32 m_nCurMultiplier;
    const u64* m_pNow;
    std::string m_strRoot;
    CUnitCtrl* m_pUnitCtrl;
    std::string m_strBakName;
    // The station settings of the running test (TakeSettings).
    u8 m_bCycleSetting = 1;
    u8 m_bAccessDbMode = 0;
    u8 m_bEnableBakFile = 0;
    mutable HALVIK::CCriticalSection m_lock;
    IChannelRecorder* m_pRecorder = nullptr;
    const std::unique_ptr<CChannelFiles> m_pFiles;

    // the running program
    CStepList* m_pSteps = nullptr;
    st_Protect* m_pProtect = nullptr;
    st_Record* m_pRecord = nullptr;
    st_Start* m_pStart = nullptr;

    // the program of a dynamic change until the control pass takes it over
    CStepList m_DynSteps;
    st_Protect m_DynProtect;
    st_Record m_DynRecord;
    st_Start m_DynStart;
    // the control-pass fault logged last (0: none since the last action)
    u8 m_nControlFault = 0;

    std::string m_strVqaFileName;
    std::string m_strStartTime;
    i64 m_tTestStart = 0;
    std::string m_strSpecCap;
    // Changed under m_lock and m_dbNameLock, read under either.
    std::wstring m_wstrDbPath;
    std::string m_strDbTable;
    mutable HALVIK::CCriticalSection m_dbNameLock;

    // run state
    CWatchedFlag m_bStartRequest{0};
    std::atomic<u8> m_bFinished{1};
    std::atomic<u8> m_bProtectStop{0};
    std::atomic<u8> m_bUserStop{0};
    CWatchedFlag m_bRunning{0};
    CWatchedFlag m_bNeedResume{0};
    std::atomic<u8> m_bTimeGap{0};
    CWatchedFlag m_bJumpPending{0};
    CWatchedFlag m_bDynStep{0};
    std::atomic<u8> m_bSampleValid{0};
    std::atomic<u8> m_bFirstRecord{1};
    std::atomic<u8> m_bStepSampled{0};
    // A start asked for whose status is not on disk yet: nothing is sent.
    CWatchedFlag m_bStartHeld{0};
    // What a start replaced, put back when it does not happen.
    struct SBeforeStart {
        st_ChlStatus status;
        std::string strVqaFileName;
        std::string strStartTime;
        std::string strSpecCap;
        std::wstring wstrDbPath;
        std::string strDbTable;
        u8 bJumpPending = 0;
        u8 bDynStep = 0;
        u8 bFirstRecord = 0;
        i32 nMaxVol = 0;
        u32 nCommErrors = 0;
    };
    SBeforeStart m_BeforeStart;
    // A step command went out and the unit has not acknowledged it yet: the
    // unit still runs the previous step, so samples are not the new step's.
    CWatchedFlag m_bStepCmdPending{0};
    // While a step command is pending: a sample of what the unit still runs
    // came in and waits for the protection test of the step walk.
    u8 m_bPendingSampled = 0;
    // Times the pending step command went out again unacknowledged.
    int m_nStepResends = 0;

    // position and counters
    std::atomic<i32> m_nWorkingStepID{0};
    u32 m_nStepCount = 0;
    u32 m_nRecordIndex = 0;
    u32 m_nCommErrors = 0;
    std::atomic<u32> m_nCycleCount{0};
    std::vector<std::pair<u32, u32>> m_vCycleStack;

    // measurements
    std::atomic<i32> m_nRawVol{0};
    std::atomic<i32> m_nRawCur{0};
    std::atomic<i32> m_nRawCur2{0};
    i32 m_nMaxVol = 0;
    i32 m_nRecVol = 0;
    i32 m_nRecCur = 0;
    std::atomic<u32> m_nDisableMask{0xFF};

    // clocks, seconds
    u64 m_tStepStart = 0;
    u64 m_tStepElapsed = 0;
    u64 m_tStepAccum = 0;
    u64 m_tLastRecord = 0;
    u64 m_tLastIntegrate = 0;
    u64 m_tTestTime = 0;
    u64 m_tLastBak = 0;
    u64 m_tLastCommLog = 0;
    u64 m_tStopTime = 0;
    u64 m_tLastFlush = 0;
    u64 m_tLastBakFlush = 0;
    i64 m_nLastRecStepTime = 0;

    // accumulators
    i64 m_nCapacity = 0;
    i64 m_nEnergy = 0;

    // the 3.6 V and 3.4 V capture points of the working step
    u32 m_nBest36 = kNoCapture;
    u32 m_nTime36 = 0;
    i64 m_nCap36 = 0;
    u32 m_nBest34 = kNoCapture;
    u32 m_nTime34 = 0;
    i64 m_nCap34 = 0;
};
